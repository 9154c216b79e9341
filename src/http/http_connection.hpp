#pragma once
// One connection of the workspace server, read and answered on the calling thread.
#include "http/http_types.hpp"

namespace vt::server {

// Serves the single request of an accepted socket and closes it. Never throws.
void serve_connection(int fd, bool extra, const RequestHandler& handle);

}  // namespace vt::server
