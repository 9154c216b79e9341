/*
 * Finds the uid behind the far end of a connected TCP socket by asking the kernel over netlink.
 * peer_owner reads both addresses of the descriptor, opens a netlink socket that lasts for the
 * call, and has ask_kernel look for the socket that sees the connection from the other side. A
 * not_found reply is believed only after a second question, about this end, has been answered with
 * found. Failures along the way come back as unavailable, with uid 0 as a mere filler.
 */
#include "http/peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vt::server {
namespace {

constexpr int kReplyTimeoutMs = 1000;

// One end of a connection in the form inet_diag asks for: network byte order, IPv4 addresses
// in the first word.
struct Endpoint {
  __be16 port = 0;
  __be32 address[4] = {0, 0, 0, 0};
};

struct Endpoints {
  int family = 0;
  Endpoint local;
  Endpoint peer;
};

// Copies port and address unswapped, since a sockaddr already holds them in network byte order.
// IPv4 fills address[0] and leaves the other three words zero. Any other family, such as a Unix
// socket, gives false.
bool fill(const sockaddr_storage& address, Endpoint& out) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    out.port = v4.sin_port;
    std::memcpy(out.address, &v4.sin_addr, sizeof v4.sin_addr);
    return true;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    out.port = v6.sin6_port;
    std::memcpy(out.address, &v6.sin6_addr, sizeof v6.sin6_addr);
    return true;
  }
  return false;
}

bool endpoints_of(int fd, Endpoints& out) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      local.ss_family != peer.ss_family)
    return false;
  out.family = local.ss_family;
  return fill(local, out.local) && fill(peer, out.peer);
}

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Asks for the one TCP socket bound to src:sport and connected to dst:dport; its owner, or
// not_found (the kernel says ENOENT both for no such socket and for no TCP diagnostics).
PeerOwner ask_kernel(const NetlinkSocket& netlink, int family, const Endpoint& src,
                     const Endpoint& dst) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  // Header and request lie in one struct and go out in a single send, so the length covers both.
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<__u8>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  // All state bits are set, so the request itself excludes no TCP state.
  message.request.idiag_states = ~0u;
  inet_diag_sockid& id = message.request.id;
  id.idiag_sport = src.port;
  std::memcpy(id.idiag_src, src.address, sizeof id.idiag_src);
  id.idiag_dport = dst.port;
  std::memcpy(id.idiag_dst, dst.address, sizeof id.idiag_dst);
  // The socket's cookie is not known here; this value tells the kernel not to compare one.
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message))
    return {PeerLookup::unavailable, 0};
  pollfd wait{netlink.fd(), POLLIN, 0};
  // A timeout gives 0 and an error or signal gives -1; both end as unavailable, so one question
  // waits about a second at most.
  if (::poll(&wait, 1, kReplyTimeoutMs) != 1) return {PeerLookup::unavailable, 0};
  alignas(nlmsghdr) char reply[8192];
  const ssize_t got = ::recv(netlink.fd(), reply, sizeof reply, 0);
  if (got <= 0) return {PeerLookup::unavailable, 0};
  auto length = static_cast<unsigned int>(got);
  // NLMSG_NEXT lowers length as it steps and NLMSG_OK checks that a whole message fits in what is
  // left, which is why length must be a modifiable variable.
  for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, length);
       h = NLMSG_NEXT(h, length)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      return {error->error == -ENOENT ? PeerLookup::not_found : PeerLookup::unavailable, 0};
    }
    // The length test makes sure the message really holds an inet_diag_msg before its uid is read.
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      return {PeerLookup::found, static_cast<uid_t>(found->idiag_uid)};
    }
  }
  return {PeerLookup::unavailable, 0};
}

}  // namespace

PeerOwner peer_owner(int fd) {
  Endpoints ends;
  if (!endpoints_of(fd, ends)) return {PeerLookup::unavailable, 0};
  const NetlinkSocket netlink;
  if (netlink.fd() < 0) return {PeerLookup::unavailable, 0};
  const PeerOwner peer = ask_kernel(netlink, ends.family, ends.peer, ends.local);
  if (peer.lookup != PeerLookup::not_found) return peer;
  // The kernel answers "not found" also when it has no TCP diagnostics: asking for this end,
  // which surely exists, tells the two apart.
  const PeerOwner own = ask_kernel(netlink, ends.family, ends.local, ends.peer);
  return own.lookup == PeerLookup::found ? peer : PeerOwner{PeerLookup::unavailable, 0};
}

}  // namespace vt::server
