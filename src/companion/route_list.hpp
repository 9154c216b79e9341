#pragma once
// The companion app's routes, with their access rules.
#include <vector>

#include "companion/pass_through.hpp"
#include "http/route.hpp"

namespace vt::companion {

// `signed_in_key` gives the account key while the user is signed in, else "".
std::vector<server::Route> route_list(SignedInKey signed_in_key);

}  // namespace vt::companion
