#include "common/utf8.hpp"
#include "track/route_list.hpp"

#include "common/json_io.hpp"
#include "common/log.hpp"
#include "track/topic_search.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr const char* kCouldNotSearch = "Couldn't search right now. Check your internet.";

// A body that does not parse, or is no object, counts as an empty object.
Json body_object(server::Request& request) {
  std::optional<Json> body = json_io::parse(request.body());
  return body && body->is_object() ? std::move(*body) : Json::object();
}

server::Result post_search(server::Request& request, server::Responder&) {
  const Json body = body_object(request);
  try {
    ViewAnswer answer = track_search(body);
    return server::Answer::of(answer.status, std::move(answer.body));
  } catch (const std::exception& e) {
    log::line("track", utf8::first_chars(e.what(), 300));
    return server::Answer::of(500, Json{{"ok", false}, {"error", kCouldNotSearch}});
  }
}

}  // namespace

std::vector<server::Route> route_list() {
  return {
      {"POST", server::Match::exact, "/qvl/local/track/search", server::Access::token, post_search},
  };
}

}  // namespace vt::track
