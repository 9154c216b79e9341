#pragma once
#include <string>

namespace vt::net {

// True when `address` (an IPv4 or IPv6 address in text form) belongs to this computer: a
// loopback address or the address of one of its network interfaces. Interface addresses are
// looked up again at most every few seconds.
bool is_local_address(const std::string& address);

}  // namespace vt::net
