#pragma once
// IP addresses in text form, as name resolution and connections hand them over.
#include <string>

struct sockaddr;

namespace vt::net {

// The text form of a socket address of family AF_INET or AF_INET6 ("" for any other): IPv6
// without brackets or zone.
std::string ip_text(const sockaddr* address);

}  // namespace vt::net
