#include "channel/route_list.hpp"

#include "channel/json_fields.hpp"
#include "channel/channel_run.hpp"
#include "common/json_io.hpp"
#include "reviews/channel_state.hpp"

namespace vt::channel {
namespace {

server::Result post_run(server::Request& request, server::Responder&) {
  // A body that is no JSON object counts as empty.
  auto parsed = json_io::parse(request.body());
  const Json body = parsed && parsed->is_object() ? *parsed : Json::object();
  auto [status, answer] = ch_start(text_field(body, "url"), text_field(body, "mode"));
  return server::Answer::of(status, answer);
}

}  // namespace

std::vector<server::Route> route_list() {
  return {{"POST", server::Match::exact, "/qvl/local/channel/run", server::Access::token, post_run}};
}

void install_channel_state() { reviews::set_channel_state_source(ch_state); }

}  // namespace vt::channel
