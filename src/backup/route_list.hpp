#pragma once
// The routes of the cloud backup and of publishing, in dispatch order.
#include <vector>

#include "http/route.hpp"

namespace vt::server::backup_routes {

std::vector<Route> route_list();

}  // namespace vt::server::backup_routes
