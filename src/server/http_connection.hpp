#pragma once
// One connection of the workspace server, read and answered on the calling thread.

namespace vt::server {

// Serves the single request of an accepted socket and closes it. Never throws.
void serve_connection(int fd, bool extra);

}  // namespace vt::server
