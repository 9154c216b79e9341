/*
 * Decides whether an address is one of this computer's own. The address is first brought to one
 * spelling, loopback is answered from the text alone, and the rest is looked up in a set of
 * interface addresses that all threads share under a mutex.
 */
#include "common/local_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <mutex>
#include <set>

#include "common/ip_text.hpp"
#include "common/wall_clock.hpp"

namespace vt::net {
namespace {

// Text form of an address, with IPv4-mapped IPv6 addresses written as plain IPv4.
std::string normal_form(const std::string& address) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      char buf[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &v6.s6_addr[12], buf, sizeof buf);
      return buf;
    }
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &v6, buf, sizeof buf);
    return buf;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &v4, buf, sizeof buf);
    return buf;
  }
  return address;
}

std::set<std::string> interface_addresses() {
  std::set<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface without an address has a null pointer here.
    if (!it->ifa_addr) continue;
    const std::string text = ip_text(it->ifa_addr);
    if (!text.empty()) out.insert(text);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

bool is_local_address(const std::string& address) {
  const std::string ip = normal_form(address);
  if (ip.rfind("127.", 0) == 0 || ip == "::1") return true;
  static std::mutex mutex;
  static std::set<std::string> known;
  static double looked_up_at = 0;
  std::lock_guard lock(mutex);
  double now = wall_clock::now_seconds();
  // The lock is held during the lookup, so threads arriving meanwhile wait for the new set.
  if (now - looked_up_at > 5) {
    known = interface_addresses();
    looked_up_at = now;
  }
  return known.count(ip) > 0;
}

}  // namespace vt::net
