#pragma once
// The routes of the research library, in dispatch order.
#include <vector>

#include "http/route.hpp"

namespace vt::server::research {

std::vector<Route> route_list();

}  // namespace vt::server::research
