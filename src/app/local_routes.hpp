#pragma once
// The server's own small routes.
#include "http/http_types.hpp"

namespace vt::server::local_routes {

// GET /qvl/local/alive: the page's keep-alive ping.
Result get_alive(Request& request, Responder& out);
// GET /blob-storage/...: stored values, of which the desktop program keeps none.
Result get_blob_storage(Request& request, Responder& out);
// GET /qvl/local/open-external?to=: opens an allowed address in the default browser.
Result get_open_external(Request& request, Responder& out);

// True when `address` may be opened by open-external: the vendor web service or the Google
// Cloud console (each followed by "/"), or exactly Claude Desktop's download page.
bool is_openable(const std::string& address);

}  // namespace vt::server::local_routes
