#pragma once
// The routes of the account, sign-in and the AI settings, in dispatch order.
#include <vector>

#include "http/route.hpp"

namespace vt::server::account_routes {

std::vector<Route> route_list();

}  // namespace vt::server::account_routes
