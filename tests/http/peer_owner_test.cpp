/*
 * Asks peer_owner which user holds the far end of an accepted TCP connection. Each connection is
 * made inside this process, so the right answer is known: the process's own effective user. One
 * test goes over plain IPv4, one through a dual-stack IPv6 listener, and the last passes a socket
 * that was never connected. Where the system can't answer, the first two accept the unavailable
 * result instead of failing.
 */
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
  // -1 means not opened. The constructor returns at the first failed step, so a test must check
  // accepted before using it.
  int listener = -1, client = -1, accepted = -1;
  LoopbackPair() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, so the kernel picks a free one; getsockname then writes it back into
    // addr, which connect uses below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    // One thread is enough: the kernel completes the connection in the listener's queue, so
    // connect returns before accept is called.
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

// An IPv4 client of a dual-stack listener shows as a mapped IPv6 address on the accepted side.
TEST(PeerOwner, AnIpv4ClientOfADualStackListenerIsFound) {
  const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  // Zero turns the IPv6-only option off; with it on, the IPv4 connect below would be refused.
  int off = 0;
  ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  socklen_t len = sizeof any;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &len) != 0) {
    ::close(listener);
    GTEST_SKIP() << "no IPv6 on this computer";
  }
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  // Both port fields are in network byte order, so the value is copied without htons.
  v4.sin_port = any.sin6_port;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&v4), sizeof v4), 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  const PeerOwner owner = peer_owner(accepted);
  // The sockets still have to be closed below, so an unavailable lookup passes over the checks
  // rather than skipping the test here.
  if (owner.lookup != PeerLookup::unavailable) {
    EXPECT_EQ(owner.lookup, PeerLookup::found);
    EXPECT_EQ(owner.uid, ::geteuid());
  }
  for (int fd : {listener, client, accepted}) ::close(fd);
}

TEST(PeerOwner, ASocketThatIsNoConnectionIsUnavailable) {
  // The socket is never connected, so it has no other end to look up.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(peer_owner(fd).lookup, PeerLookup::unavailable);
  ::close(fd);
}

}  // namespace
}  // namespace vt::server
