#pragma once
// The companion app's routes, with their access rules.
#include <vector>

#include "http/route.hpp"

namespace vt::companion {

std::vector<server::Route> route_list();

}  // namespace vt::companion
