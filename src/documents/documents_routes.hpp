#pragma once
// GET routes under /qvl/warehouse/: document and folder listings, raw files, previews,
// spreadsheet downloads, and the launcher's liveness probe.
#include "http/http_types.hpp"

namespace vt::server::documents_routes {

// Every GET whose path begins "/qvl/warehouse/" that no earlier route took.
Result get_warehouse(Request& request, Responder& out);

}  // namespace vt::server::documents_routes
