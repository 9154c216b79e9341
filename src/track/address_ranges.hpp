#pragma once
// Which IP addresses count as public: every address outside the special-purpose ranges of the
// IANA IPv4 and IPv6 registries (private use, loopback, link-local, shared, documentation,
// benchmarking, multicast, reserved, unspecified, IPv4-mapped and the like).
#include <string_view>

namespace vt::track {

// True when `literal` is an IPv4 or IPv6 address in text form (IPv6 without brackets or zone)
// that is public; false for a non-public address and for anything that is no address.
bool is_public_ip(std::string_view literal);

}  // namespace vt::track
