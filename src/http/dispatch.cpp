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

// Sends an answer, then drains the rest of the body before the connection closes, so that the
// client reads the answer whole instead of meeting a reset, and a client that announced a body
// it never sends is answered at once.
void answer_after_body(Request& request, Responder& out, const Answer& answer) {
  send_answer(out, answer);
  request.drain_body();
}

// Sends the failure rule's answer unless the handler has begun its own.
void answer_failure(Request& request, Responder& out, FailureRule failure,
                    const std::exception& error) {
  const Answer answer = failure(request, error);
  if (!out.started()) answer_after_body(request, out, answer);
}

// Runs a route's handler: a client error is answered as it says, anything else by the route's
// failure rule. Once the handler has begun its answer nothing more can be said, so a client
// error thrown then is a failure of the route like any other.
void run_handler(const Route& route, Request& request, Responder& out) {
  try {
    try {
      if (Result result = route.handler(request, out)) answer_after_body(request, out, *result);
    } catch (const ClientError& error) {
      if (out.started()) throw;
      answer_after_body(request, out, error.answer());
    }
  } catch (const std::exception& error) {
    answer_failure(request, out, route.failure, error);
  }
}

// Reads a body that the route takes whole; false when it was refused or could not be read, and
// then answered.
bool read_held_body(Request& request, Responder& out) {
  // Decided from the head: nothing of an oversized body is read.
  if (request.content_length && *request.content_length > kMaxHeldBody) {
    send_answer(out, PayloadTooLarge().answer());
    return false;
  }
  try {
    request.body();
    return true;
  } catch (const ClientError& error) {
    send_answer(out, error.answer());
  } catch (const std::exception& error) {
    // A body that cannot be read is the server's failure, whatever route it was for.
    answer_failure(request, out, server_failure, error);
  }
  return false;
}

}  // namespace

void handle_request(Request& request, Responder& out, const Site& site) {
  const std::string& m = request.method;
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE") {
    // A HEAD answer has no body.
    send_bytes(out, 501, m == "HEAD" ? "" : "Unsupported method", "text/plain");
    request.drain_body();
    return;
  }
  GuardInput guard{request.header("Host"), request.header("Origin"), request.on_extra_address,
                   request.peer_address};
  if (auto refused = guard_refusal(guard, site.allowed_hosts, site.port)) {
    send_bytes(out, 403, *refused, "text/plain");
    request.drain_body();
    return;
  }
  if (m == "GET" && site.on_get) site.on_get();

  // The route and its access rule are decided from the head alone: the body of a request that
  // no route takes, or that its route refuses, is drained and never kept.
  const Route* route = find_route(site.routes, m, request.path);
  if (!route) {
    answer_after_body(request, out, fallback(request));
    return;
  }
  if (auto refused = refusal(*route, request, site)) {
    answer_after_body(request, out, *refused);
    return;
  }
  if (m == "POST" && !route->streams_body && !read_held_body(request, out)) return;
  run_handler(*route, request, out);
}

}  // namespace vt::server
