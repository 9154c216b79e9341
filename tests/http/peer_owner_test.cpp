#include "http/peer_owner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::server {
namespace {

// A listening socket on 127.0.0.1 with one accepted connection from this process.
struct LoopbackPair {
  int listener = -1, client = -1, accepted = -1;
  LoopbackPair() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    accepted = ::accept(listener, nullptr, nullptr);
  }
  ~LoopbackPair() {
    for (int fd : {listener, client, accepted})
      if (fd >= 0) ::close(fd);
  }
};

TEST(PeerOwner, TellsWhoOwnsTheOtherEnd) {
  LoopbackPair pair;
  ASSERT_GE(pair.accepted, 0);
  const PeerOwner owner = peer_owner(pair.accepted);
  if (owner.lookup == PeerLookup::unavailable)
    GTEST_SKIP() << "this kernel offers no socket diagnostics for TCP";
  EXPECT_EQ(owner.lookup, PeerLookup::found);
  EXPECT_EQ(owner.uid, ::geteuid());
}

TEST(PeerOwner, ASocketThatIsNoConnectionIsUnavailable) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(peer_owner(fd).lookup, PeerLookup::unavailable);
  ::close(fd);
}

}  // namespace
}  // namespace vt::server
