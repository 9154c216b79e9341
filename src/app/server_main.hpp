#pragma once
#include <memory>

#include "http/http_listener.hpp"

namespace vt::server {

// The server's listening sockets, bound but not yet served.
struct BoundListeners {
  std::unique_ptr<Listener> loopback;  // 127.0.0.1 on the server's port
  std::unique_ptr<Listener> extra;     // the optional extra address, or none
};

// Binds the loopback address (and the optional extra address) on the server's port. Throws
// std::system_error (or another std::exception for an unknown extra address) when either cannot
// be bound; nothing stays bound then.
BoundListeners bind_listeners();

// Creates the home folder, starts the background work of the features, prints the page's
// address and serves the bound listeners until the process ends. Returns only when the home
// folder cannot be created, with the reason on standard error and the listeners closed; the
// value is then a process exit status.
int serve_listeners(BoundListeners bound);

// The workspace server's entry: bind_listeners() then serve_listeners(). Returns only when it
// cannot serve, with the reason written to standard error; the value is then a process exit
// status.
int server_main();

}  // namespace vt::server
