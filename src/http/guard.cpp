/*
 * Decides from a request's headers and peer address whether it may go on. guard_refusal checks the
 * peer, then Host, then Origin, and stops at the first that fails; parse_origin takes the Origin
 * value apart for it. The token and cross-site checks stand apart and are called separately.
 */
#include "http/guard.hpp"

#include <algorithm>

#include "common/crypto.hpp"
#include "common/local_addresses.hpp"
#include "common/text.hpp"

namespace vt::server {
namespace {

bool is_allowed(const std::string& host, const std::vector<std::string>& allowed) {
  return std::find(allowed.begin(), allowed.end(), host) != allowed.end();
}

std::string host_without_port(const std::string& header) {
  // Cuts at the last colon, so "[::1]:9720" gives "::1"; a name without a colon is kept whole.
  const std::string_view host = std::string_view(header).substr(0, header.rfind(':'));
  return std::string(text::trim_chars(host, "[]"));
}

}  // namespace

std::optional<OriginParts> parse_origin(const std::string& origin) {
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
  std::string netloc = origin.substr(scheme_end + 3);
  netloc = netloc.substr(0, netloc.find_first_of("/?#"));
  // User information before the host is dropped: "user@localhost:9720" becomes "localhost:9720".
  if (auto at = netloc.rfind('@'); at != std::string::npos) netloc = netloc.substr(at + 1);
  OriginParts parts;
  std::string port_text;
  bool has_port = false;
  if (!netloc.empty() && netloc[0] == '[') {
    auto close = netloc.find(']');
    if (close == std::string::npos) return std::nullopt;
    parts.host = netloc.substr(1, close - 1);
    std::string rest = netloc.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      has_port = true;
      port_text = rest.substr(1);
    }
  } else {
    auto colon = netloc.rfind(':');
    parts.host = netloc.substr(0, colon);
    if (colon != std::string::npos) {
      has_port = true;
      port_text = netloc.substr(colon + 1);
    }
  }
  if (parts.host.empty()) return std::nullopt;
  parts.host = text::ascii_lower(parts.host);
  if (has_port && !port_text.empty()) {
    // At most five digits reach std::stoi, so it cannot overflow; 65536 passes here and is refused
    // below.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    int port = std::stoi(port_text);
    if (port > 65535) return std::nullopt;
    parts.port = port;
  }
  return parts;
}

std::optional<std::string> guard_refusal(const GuardInput& input,
                                         const std::vector<std::string>& allowed_hosts, int port) {
  if (input.on_extra_address && !net::is_local_address(input.peer_address))
    return "forbidden host";
  if (!is_allowed(host_without_port(input.host.value_or("")), allowed_hosts))
    return "forbidden host";
  if (input.origin) {
    auto parts = parse_origin(*input.origin);
    if (!parts || !is_allowed(parts->host, allowed_hosts) || parts->port != port)
      return "forbidden origin";
  }
  return std::nullopt;
}

std::optional<Answer> cross_site_refusal(const Request& request) {
  if (request.header("Sec-Fetch-Site").value_or("") == "cross-site")
    return Answer::of(403, Json{{"error", "cross_site"}});
  return std::nullopt;
}

bool token_matches(const std::optional<std::string>& header, const std::string& token) {
  const std::string given = header.value_or("");
  const bool ascii = text::is_ascii(given);
  // The comparison stands left of && so that it runs for non-ASCII values too; the other order
  // would skip it.
  return crypto::constant_time_equals(token, given) && ascii;
}

}  // namespace vt::server
