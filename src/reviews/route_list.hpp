#pragma once
// The routes of the local-business reviews, in dispatch order.
#include <vector>

#include "http/route.hpp"

namespace vt::reviews {

std::vector<server::Route> route_list();

}  // namespace vt::reviews
