#pragma once
// The routes of research tracking, in dispatch order.
#include <vector>

#include "http/route.hpp"

namespace vt::track {

std::vector<server::Route> route_list();

}  // namespace vt::track
