#pragma once
// Which IP addresses count as public: every address outside the special-purpose ranges of the
// IANA IPv4 and IPv6 registries (private use, loopback, link-local, shared, documentation,
// benchmarking, multicast, reserved, unspecified, IPv4-mapped and the like).
#include <string>
#include <string_view>

struct sockaddr;

namespace vt::track {

// True when `literal` is an IPv4 or IPv6 address in text form (IPv6 without brackets or zone)
// that is public; false for a non-public address and for anything that is no address.
bool is_public_ip(std::string_view literal);

// The same for a socket address of family AF_INET or AF_INET6; false for any other family.
bool is_public_ip(const sockaddr* address);

// The text form of a socket address of family AF_INET or AF_INET6 ("" for any other).
std::string ip_text(const sockaddr* address);

}  // namespace vt::track
