#include "http/dispatch.hpp"

#include "common/log.hpp"
#include "http/guard.hpp"
#include "http/response.hpp"

namespace vt::server {
namespace {

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// The answer when no route takes the path.
Answer fallback(const Request& request) {
  if (request.method == "POST") return Answer::of(200, Json::object());
  if (request.method == "GET" &&
      (starts_with(request.path, "/qvl/") || starts_with(request.path, "/vendor/")))
    return Answer::of(200, Json::object());
  return Answer::of(404, Json{{"error", "not_found"}});
}

// The access rule of a route; nothing when it is met, else the refusal.
std::optional<Answer> refusal(const Route& route, const Request& request, const Site& site) {
  switch (route.access) {
    case Access::open:
      return std::nullopt;
    case Access::token:
      if (token_matches(request.header("X-VT-Token"), site.token)) return std::nullopt;
      return Answer::of(403, Json{{"error", "bad_token"}});
    case Access::origin:
      if (request.header("Origin")) return std::nullopt;
      return Answer::of(403, Json{{"error", "forbidden"}});
  }
  return std::nullopt;
}

void answer_failure(Request& request, Responder& out, const std::exception& error) {
  log::line("local", request.method + " " + request.path + " " + error.what());
  if (!out.started()) send_json(out, 500, Json{{"error", "failed"}});
}

}  // namespace

void handle_request(Request& request, Responder& out, const Site& site) {
  const std::string& m = request.method;
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE") {
    // A HEAD answer has no body.
    send_bytes(out, 501, m == "HEAD" ? "" : "Unsupported method", "text/plain");
    return;
  }
  GuardInput guard{request.header("Host"), request.header("Origin"), request.on_extra_address,
                   request.peer_address};
  if (auto refused = guard_refusal(guard, site.allowed_hosts, site.port)) {
    send_bytes(out, 403, *refused, "text/plain");
    return;
  }
  if (m == "GET" && site.on_get) site.on_get();

  try {
    const Route* route = find_route(site.routes, m, request.path);
    // A POST body is read before dispatch, except for routes that stream it themselves.
    if (m == "POST" && !(route && route->streams_body)) request.body();
    if (!route) {
      send_answer(out, fallback(request));
      return;
    }
    if (auto refused = refusal(*route, request, site)) {
      send_answer(out, *refused);
      return;
    }
    if (Result result = route->handler(request, out)) send_answer(out, *result);
  } catch (const std::exception& error) {
    answer_failure(request, out, error);
  }
}

}  // namespace vt::server
