#pragma once
// The request handler: guard, liveness, write token, route choice, fallbacks and the general
// failure answer. Callable without a socket.
#include <vector>

#include "server/http_types.hpp"
#include "server/route_table.hpp"

namespace vt::server {

// Answers one request through `out` using the server's route table.
void handle_request(Request& request, Responder& out);
// The same over a given table (for tests of dispatch itself).
void handle_request(Request& request, Responder& out, const std::vector<Route>& routes);

}  // namespace vt::server
