#pragma once

namespace vt::server {

// The workspace server's entry: creates the home folder, starts the background work of the
// features, binds the loopback address (and the optional extra address), prints the page's
// address and serves until the process ends. Returns only when it cannot serve, with the
// reason written to standard error; the value is then a process exit status.
int server_main();

}  // namespace vt::server
