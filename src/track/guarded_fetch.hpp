#pragma once
// Guarded GET requests: every hop of a redirect chain passes the fetch rules before it is
// requested and is connected only to its vetted addresses; bodies are capped in bytes and in
// reading time.
#include <cstddef>
#include <optional>
#include <string>

#include "common/http_client.hpp"
#include "track/track_settings.hpp"

namespace vt::track {

struct GuardedGet {
  std::string url;
  http::Headers headers;        // sent besides User-Agent
  std::string user_agent;       // empty: the tracking module's own (user_agent())
  double timeout_s = 20;        // for connecting, and the longest silence of the server
  double read_cap_s = 60;       // the longest time spent reading one body
  std::size_t limit = kMaxPdf;  // the most body bytes
  bool keep_at_limit = false;   // at the cap keep what was read instead of failing
  int max_redirects = 4;
  bool head = false;            // HEAD instead of GET
  bool headers_only = false;    // the status and headers only: no body is read
};

enum class FetchEnd { answered, refused, too_large, too_slow, too_many_redirects };

// The last answer (status, headers, body) and how the fetch ended.
struct GuardedAnswer : http::Response {
  FetchEnd end = FetchEnd::answered;
  std::string url;     // the address of the last request made or refused
  std::string reason;  // for a refused address: the fetch rules' reason
};

// Sends the GET (or HEAD) and follows redirects (301, 302, 303, 307 and 308 with a Location) one hop at a
// time, up to `max_redirects`. Throws http::NetworkError when a server cannot be reached.
GuardedAnswer guarded_get(const GuardedGet& request);

// The answer (whatever its status) with its whole body, or nothing for a refused hop, more
// than 4 redirects, a body over `limit` bytes or one that took more than 60 seconds to read.
// Throws http::NetworkError when a server cannot be reached.
std::optional<GuardedAnswer> safe_get(const std::string& url, std::size_t limit = kMaxPdf,
                                      double timeout_s = 20);

}  // namespace vt::track
