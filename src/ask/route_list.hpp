#pragma once
// The route of the Ask view's event stream.
#include <vector>

#include "http/route.hpp"

namespace vt::server::ask {

std::vector<Route> route_list();

}  // namespace vt::server::ask
