/*
 * Serves two local HTTP routes over the shared update state: one reports the running version and a
 * ready update, the other asks for that update to be applied now.
 */
#include "app/update_routes.hpp"

#include "app/app_version.hpp"
#include "workspace/update_state.hpp"

namespace vt::app::update_routes {

using server::Answer;

server::Result get_version(server::Request&, server::Responder&) {
  const auto ready = server::shared::update_ready();
  // `update_ready` is present in every answer, as JSON null when no update waits.
  return Answer::of(200, Json{{"version", app_version()},
                              {"update_ready", ready ? Json(*ready) : Json(nullptr)}});
}

server::Result post_update_now(server::Request&, server::Responder&) {
  const auto ready = server::shared::update_ready();
  if (!ready) return Answer::of(409, Json{{"error", "no_update"}});
  // Only raises the shared signal; the installation is not done in this handler.
  server::shared::update_now().set();
  return Answer::of(200, Json{{"ok", true}, {"version", *ready}});
}

std::vector<server::Route> route_list() {
  using server::Access;
  using server::Match;
  return {
      {"GET", Match::exact, "/qvl/local/version", Access::open, get_version},
      {"POST", Match::exact, "/qvl/local/update-now", Access::token, post_update_now},
  };
}

}  // namespace vt::app::update_routes
