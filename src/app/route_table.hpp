#pragma once
// The one route table of the workspace server: every feature's routes joined in dispatch
// order, with the page, the server's own small routes and the ui folder's files.
#include <vector>

#include "http/http_types.hpp"
#include "http/route.hpp"

namespace vt::server {

// The table, checked once: a method and path listed twice is refused (std::logic_error).
const std::vector<Route>& route_table();

// Answers one request through `out` with the route table and the environment's token, hosts
// and port; every guarded GET counts as a sign of life of the page.
void handle_request(Request& request, Responder& out);

}  // namespace vt::server
