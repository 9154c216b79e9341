#include "http/dispatch.hpp"

#include "http/client_error.hpp"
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

// Sends the failure rule's answer unless the handler has begun its own.
void answer_failure(const Request& request, Responder& out, FailureRule failure,
                    const std::exception& error) {
  const Answer answer = failure(request, error);
  if (!out.started()) send_answer(out, answer);
}

// Runs a route's handler: a client error is answered as it says, anything else by the route's
// failure rule. Once the handler has begun its answer nothing more can be said, so a client
// error thrown then is a failure of the route like any other.
void run_handler(const Route& route, Request& request, Responder& out) {
  try {
    try {
      if (Result result = route.handler(request, out)) send_answer(out, *result);
    } catch (const ClientError& error) {
      if (out.started()) throw;
      send_answer(out, error.answer());
    }
  } catch (const std::exception& error) {
    answer_failure(request, out, route.failure, error);
  }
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

  const Route* route = nullptr;
  try {
    route = find_route(site.routes, m, request.path);
    // A POST body is read before dispatch, except for routes that stream it themselves; one
    // that cannot be read is the server's failure, whatever route it was for.
    if (m == "POST" && !(route && route->streams_body)) request.body();
    if (!route) {
      send_answer(out, fallback(request));
      return;
    }
    if (auto refused = refusal(*route, request, site)) {
      send_answer(out, *refused);
      return;
    }
  } catch (const std::exception& error) {
    answer_failure(request, out, server_failure, error);
    return;
  }
  run_handler(*route, request, out);
}

}  // namespace vt::server
