#pragma once
// Which user owns the other end of a TCP connection made from this computer, as the kernel's
// socket diagnostics (NETLINK_SOCK_DIAG with inet_diag) tell it.
#include <sys/types.h>

namespace vt::server {

enum class PeerLookup {
  found,        // `uid` owns the peer's socket
  not_found,    // the kernel knows no socket at the other end (gone, or not on this computer)
  unavailable,  // this kernel offers no socket diagnostics for TCP
};

struct PeerOwner {
  PeerLookup lookup = PeerLookup::unavailable;
  uid_t uid = 0;
};

// Looks up the owner of the socket at the other end of the connected TCP socket `fd`. Safe from
// any thread; takes one round trip to the kernel (two when the peer is not found).
PeerOwner peer_owner(int fd);

}  // namespace vt::server
