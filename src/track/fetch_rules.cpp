/*
 * Decides whether an address may be fetched and which IP addresses a connection to it may use.
 * vet_url parses the text and passes the result to vet_address, which tests scheme, port, the
 * blocked list and finally the resolved addresses; the first failing test sets the reason.
 * public_addresses does the name part: it normalises the host, calls the resolver once and refuses
 * unless all the results are public. An allowed verdict carries those tested addresses, so the
 * caller need not look the name up again.
 */
#include "common/text.hpp"
#include "track/fetch_rules.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include "common/ip_text.hpp"
#include "track/address_ranges.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

std::string without_brackets(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return std::string(host);
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Names that only ever mean this computer or its local network.
bool local_only_name(std::string_view host) {
  // A final dot marks a fully qualified name, so "localhost." must match like "localhost". An
  // empty host, or a lone dot, counts as local and is refused. The tails begin with a dot, so
  // "mylocalhost" does not match.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host.empty() || host == "localhost" || ends_with(host, ".localhost") ||
         ends_with(host, ".local") || ends_with(host, ".internal");
}

}  // namespace

std::optional<std::vector<std::string>> resolve_host(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Without the cast, a byte such as 0xC3 would be negative where char is signed and would pass as
  // ASCII.
  const bool ascii = std::all_of(host.begin(), host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) hints.ai_flags |= AI_IDN;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // Frees the whole result list on each way out, including the early return in the loop.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    std::string text = net::ip_text(a->ai_addr);
    if (text.empty()) return std::nullopt;  // a family that cannot be vetted
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(std::move(text));
  }
  return addresses;
}

std::optional<std::vector<std::string>> public_addresses(std::string_view host,
                                                         const Resolver& resolve) {
  const std::string name = vt::text::ascii_lower(without_brackets(host));
  if (local_only_name(name)) return std::nullopt;
  std::optional<std::vector<std::string>> found;
  try {
    found = resolve(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!found || found->empty()) return std::nullopt;
  for (std::string& address : *found) {
    // A scoped address such as "fe80::1%eth0" is tested, and returned, as "fe80::1".
    if (auto zone = address.find('%'); zone != std::string::npos) address.erase(zone);
    // One address that is not public refuses the host even when its others are, because a
    // connection could pick any of them.
    if (!is_public_ip(address)) return std::nullopt;
  }
  return found;
}

bool public_host(std::string_view host) { return public_addresses(host).has_value(); }

bool is_blocked(std::string_view host) {
  std::string name = vt::text::ascii_lower(host);
  if (!name.empty() && name.back() == '.') name.pop_back();  // "reddit.com." is reddit.com
  // The added dot keeps the match on whole labels: "old.reddit.com" is blocked by "reddit.com",
  // "notreddit.com" is not. Entries must be in lower case, since only the host is lowered.
  for (const std::string& domain : settings().blocked)
    if (name == domain || ends_with(name, "." + domain)) return true;
  return false;
}

UrlVerdict vet_address(http::WebAddress address, const Resolver& resolve) {
  UrlVerdict verdict;
  // These parts are read before the address is moved into the verdict. The verdict keeps the
  // address even when refused.
  const std::string scheme = address.scheme();
  const std::string host = address.host();
  const std::string port = address.port();
  verdict.address = std::move(address);
  if ((scheme != "http" && scheme != "https") || host.empty()) {
    verdict.reason = kNeedsFullAddress;
  } else if (!port.empty() && port != "80" && port != "443") {
    verdict.reason = kOddPort;
  } else if (is_blocked(host)) {
    // Tested before the lookup, so a blocked host is not resolved.
    verdict.reason = kBlockedSite;
  } else if (auto addresses = public_addresses(host, resolve)) {
    verdict.addresses = std::move(*addresses);
  } else {
    verdict.reason = kNotPublic;
  }
  return verdict;
}

UrlVerdict vet_url(std::string_view url, const Resolver& resolve) {
  http::AddressProblem problem = http::AddressProblem::none;
  std::optional<http::WebAddress> parsed = http::WebAddress::parse(url, &problem);
  if (!parsed) {
    // The parser refuses a bad port before it looks at the scheme; the scheme's test comes first.
    const std::string head = vt::text::ascii_lower(url.substr(0, 8));
    const bool web = head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
    UrlVerdict verdict;
    verdict.reason = problem == http::AddressProblem::bad_port && web ? kOddPort : kNeedsFullAddress;
    return verdict;
  }
  return vet_address(std::move(*parsed), resolve);
}

std::string check_url(std::string_view url) { return vet_url(url).reason; }

}  // namespace vt::track
