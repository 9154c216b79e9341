#include "track/address_ranges.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace vt::track {
namespace {

struct Range4 {
  std::uint32_t network;
  int prefix;
};

constexpr std::uint32_t v4(int a, int b, int c, int d) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

// The IPv4 ranges that are not globally reachable web hosts.
constexpr std::array<Range4, 15> kRefused4 = {{
    {v4(0, 0, 0, 0), 8},        // "this network"
    {v4(10, 0, 0, 0), 8},       // private use
    {v4(100, 64, 0, 0), 10},    // shared address space (carrier-grade NAT)
    {v4(127, 0, 0, 0), 8},      // loopback
    {v4(169, 254, 0, 0), 16},   // link-local
    {v4(172, 16, 0, 0), 12},    // private use
    {v4(192, 0, 0, 0), 24},     // IETF protocol assignments
    {v4(192, 0, 2, 0), 24},     // documentation (TEST-NET-1)
    {v4(192, 88, 99, 0), 24},   // deprecated 6to4 relay anycast
    {v4(192, 168, 0, 0), 16},   // private use
    {v4(198, 18, 0, 0), 15},    // benchmarking
    {v4(198, 51, 100, 0), 24},  // documentation (TEST-NET-2)
    {v4(203, 0, 113, 0), 24},   // documentation (TEST-NET-3)
    {v4(224, 0, 0, 0), 4},      // multicast
    {v4(240, 0, 0, 0), 4},      // reserved, with the limited broadcast address
}};

bool public_v4(std::uint32_t address) {
  for (const Range4& r : kRefused4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - r.prefix);
    if ((address & mask) == r.network) return false;
  }
  return true;
}

std::uint32_t v4_of(const unsigned char* b) { return v4(b[0], b[1], b[2], b[3]); }

// Global unicast is 2000::/3, less its special blocks. The NAT64 prefix 64:ff9b::/96 carries an
// IPv4 address and is as public as that address; everything else outside 2000::/3 (loopback,
// unspecified, IPv4-mapped and -compatible, discard, unique local, link- and site-local,
// multicast) is not public.
bool public_v6(const unsigned char* b) {
  static constexpr unsigned char kNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, kNat64, sizeof kNat64) == 0) return public_v4(v4_of(b + 12));
  if ((b[0] & 0xE0) != 0x20) return false;
  if (b[0] == 0x20 && b[1] == 0x01 && (b[2] & 0xFE) == 0x00) return false;  // 2001::/23
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // 2001:db8::/32
  if (b[0] == 0x20 && b[1] == 0x02) return false;                         // 2002::/16 (6to4)
  if (b[0] == 0x3f && b[1] == 0xff && (b[2] & 0xF0) == 0x00) return false;  // 3fff::/20
  return true;
}

}  // namespace

bool is_public_ip(std::string_view literal) {
  const std::string text(literal);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return public_v4(v4_of(bytes));
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return public_v6(bytes);
  return false;
}

}  // namespace vt::track
