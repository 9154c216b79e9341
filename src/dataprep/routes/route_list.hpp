#pragma once
// The data-prep routes as the server sees them: one route per name under
// "/qvl/local/dataprep/" (GETs open, POSTs behind the write token), then one per method for
// every other path under it; all answer failures by the data-prep rule.
#include <vector>

#include "http/route.hpp"

namespace vt::dataprep {

std::vector<server::Route> route_list();

}  // namespace vt::dataprep
