#pragma once
// The request handler: guard, liveness, write token, route choice, fallbacks, the answers of
// client errors and each route's failure answer. Callable without a socket.
#include <functional>
#include <string>
#include <vector>

#include "http/http_types.hpp"
#include "http/route.hpp"

namespace vt::server {

// What dispatch needs to know of the server it answers for.
struct Site {
  const std::vector<Route>& routes;
  const std::string& token;                       // the per-launch write token
  const std::vector<std::string>& allowed_hosts;  // the Host names the guard accepts
  int port = 0;
  std::function<void()> on_get;                   // run for every guarded GET
};

// Answers one request through `out` with the routes and rules of `site`.
void handle_request(Request& request, Responder& out, const Site& site);

}  // namespace vt::server
