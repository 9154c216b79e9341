#pragma once
// The server's entry to the data-prep routes: every GET and POST under "/qvl/local/dataprep/".
#include "server/http_types.hpp"

namespace vt::server::dataprep_routes {

// Hands the path and the raw query to the data-prep read routes.
Result get_dataprep(Request& request, Responder& responder);
// Hands the path and the raw body to the data-prep write routes (after the token check).
Result post_dataprep(Request& request, Responder& responder);

}  // namespace vt::server::dataprep_routes
