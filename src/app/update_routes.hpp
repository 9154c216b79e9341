#pragma once
// The page's two update routes: the running version with a ready update, and the request to
// install that update now (the launcher acts on it within one pass of its watch loop).
#include <vector>

#include "http/route.hpp"

namespace vt::app::update_routes {

// GET /qvl/local/version: 200 {version: of version.txt beside the program, update_ready: the
// version of an installer verified in this process, or null}.
server::Result get_version(server::Request& request, server::Responder& out);

// POST /qvl/local/update-now: 409 {"error": "no_update"} when nothing is ready, else sets
// UPDATE_NOW and answers 200 {ok: true, version}.
server::Result post_update_now(server::Request& request, server::Responder& out);

std::vector<server::Route> route_list();

}  // namespace vt::app::update_routes
