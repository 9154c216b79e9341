#pragma once
// The routes of the user's documents, in dispatch order: listings, files and previews, notes, the trash, browsing, linked folders and adding files.
#include <vector>

#include "http/route.hpp"

namespace vt::server::documents {

std::vector<Route> route_list();

}  // namespace vt::server::documents
