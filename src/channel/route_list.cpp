/*
 * Connects the channel analysis to the HTTP server: a POST starts a run through ch_start(), and a
 * separate install step makes ch_state the source of the channel part of the reviews state.
 */
#include "channel/route_list.hpp"

#include "channel/json_fields.hpp"
#include "channel/channel_run.hpp"
#include "common/json_io.hpp"
#include "reviews/channel_state.hpp"
#include "http/request_body.hpp"

namespace vt::channel {
namespace {

server::Result post_run(server::Request& request, server::Responder&) {
  const Json body = server::body_object(request);
  // The status that ch_start() returns becomes the answer's status, so a refused run is decided
  // there, not here.
  auto [status, answer] = ch_start(text_field(body, "url"), text_field(body, "mode"));
  return server::Answer::of(status, answer);
}

}  // namespace

std::vector<server::Route> route_list() {
  return {{"POST", server::Match::exact, "/qvl/local/channel/run", server::Access::token, post_run}};
}

void install_channel_state() { reviews::set_channel_state_source(ch_state); }

}  // namespace vt::channel
