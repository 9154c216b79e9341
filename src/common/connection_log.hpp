#pragma once
// The optional log of outbound connections: when VT_MV_NETLOG names a file, every connection
// the HTTP client opens appends "host:port" and a line break to it, to show which outside
// addresses the program contacts. Safe from any thread.
#include <string_view>

namespace vt::connection_log {

// Appends one line; a failure to write is ignored and never stops the connection.
void note(std::string_view host, long port);

}  // namespace vt::connection_log
