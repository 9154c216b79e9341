#pragma once
// The request guard (Host and Origin) and the write-token check.
#include <optional>
#include <string>
#include <vector>

#include "http/http_types.hpp"

namespace vt::server {

struct GuardInput {
  std::optional<std::string> host;    // the Host header
  std::optional<std::string> origin;  // the Origin header
  bool on_extra_address = false;
  std::string peer_address;
};

// Nothing when the request may go on; otherwise the plain-text refusal ("forbidden host" or
// "forbidden origin") to answer with 403. Requests through the extra listening address are
// accepted only from addresses of this computer.
std::optional<std::string> guard_refusal(const GuardInput& input,
                                         const std::vector<std::string>& allowed_hosts, int port);

// True when the X-VT-Token header equals the per-launch token (constant time; a missing header
// counts as empty, a value holding bytes outside ASCII counts as different).
bool token_matches(const std::optional<std::string>& header, const std::string& token);

// For GETs that spend or change something: 403 {"error": "cross_site"} when another site
// started the request (a link or an image on a web page pointing at this server), as the
// browser's Sec-Fetch-Site header tells; the page's own requests are same-origin.
std::optional<Answer> cross_site_refusal(const Request& request);

struct OriginParts {
  std::string host;  // lower case, without brackets
  std::optional<int> port;
};
// The host name and port of an Origin value such as "http://localhost:9720"; nothing when it
// is no URL with a host (for example "null"), or when its port is not a number from 0 to 65535.
std::optional<OriginParts> parse_origin(const std::string& origin);

}  // namespace vt::server
