#pragma once
// The address test that every fetch of a user-given or found address passes first: http or
// https only, ports 80 and 443 only, no blocked site, and a host whose every address is public.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/web_address.hpp"

namespace vt::track {

// The reasons the user is shown, in the order the tests run.
inline constexpr const char* kNeedsFullAddress = "Use a full web address starting with https://";
inline constexpr const char* kOddPort = "Only normal web addresses can be collected.";
inline constexpr const char* kBlockedSite =
    "This site can't be collected here: Reddit and YouTube need your own account key, and "
    "review sites don't allow collecting.";
inline constexpr const char* kNotPublic = "That address isn't a public website.";

// Every address a host resolves to, as text, or nothing when it does not resolve.
using Resolver = std::function<std::optional<std::vector<std::string>>(const std::string& host)>;

// The system's name resolution, all address families (an IP literal resolves to itself).
std::optional<std::vector<std::string>> resolve_host(const std::string& host);

struct UrlVerdict {
  std::string reason;                  // empty when the address may be fetched
  std::optional<http::WebAddress> address;   // the parse, when there is one
  std::vector<std::string> addresses;  // when allowed: the vetted addresses to connect to
  bool allowed() const { return reason.empty(); }
};

// Runs the tests on `url`, resolving the host once through `resolve`; a request made from an
// allowed verdict connects only to its `addresses`.
UrlVerdict vet_url(std::string_view url, const Resolver& resolve = resolve_host);
UrlVerdict vet_address(http::WebAddress address, const Resolver& resolve = resolve_host);

// Empty when `url` may be fetched, else the reason to show the user.
std::string check_url(std::string_view url);

// The host's addresses when it names no local-only name and resolves to public addresses
// only (at least one); nothing otherwise. Brackets and letter case are ignored.
std::optional<std::vector<std::string>> public_addresses(std::string_view host,
                                                         const Resolver& resolve = resolve_host);
bool public_host(std::string_view host);

// True when the host, lower-cased, is a blocked domain or ends with "." and one.
bool is_blocked(std::string_view host);

}  // namespace vt::track
