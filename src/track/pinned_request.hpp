#pragma once
// One HTTP GET to an address that passed the fetch rules, connected only to the addresses that
// were vetted (the name is not looked up again), never through a proxy, redirects not
// followed, the body streamed under a byte cap and a reading-time cap.
#include <cstddef>
#include <string>

#include "common/http_client.hpp"
#include "track/fetch_rules.hpp"

namespace vt::track {

struct PinnedRequest {
  http::Headers headers;      // sent as given
  double timeout_s = 20;      // for connecting, and the longest silence of the server
  double read_cap_s = 60;     // the longest time spent reading the body
  std::size_t limit = 0;      // the most body bytes
  bool keep_at_limit = false; // at the cap: keep what was read (the crossing piece included)
};

enum class PinnedEnd {
  complete,      // the whole answer was read (or the cap was reached with keep_at_limit)
  over_limit,    // the body passed the byte cap
  too_slow,      // reading the body took longer than the reading-time cap
  peer_refused,  // the connection would have gone to an address that was not vetted
};

struct PinnedAnswer {
  PinnedEnd end = PinnedEnd::complete;
  long status = 0;
  http::Headers headers;
  std::string body;
};

// Sends the request for an allowed verdict. Throws http::NetworkError when the server cannot
// be reached or the exchange fails (the message holds no address or header).
PinnedAnswer send_pinned(const UrlVerdict& verdict, const PinnedRequest& request);

}  // namespace vt::track
