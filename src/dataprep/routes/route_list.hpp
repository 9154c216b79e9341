#pragma once
// The data-prep routes as the server sees them: every GET and POST under
// "/qvl/local/dataprep/", handed to the data-prep routes with the path and the raw query or
// body; a POST only after the token check.
#include <vector>

#include "http/route.hpp"

namespace vt::dataprep {

std::vector<server::Route> route_list();

}  // namespace vt::dataprep
