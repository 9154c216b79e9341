#pragma once
// One HTTP GET (or HEAD) connected only to addresses vetted beforehand (the name is not looked up
// again), never through a proxy, redirects not followed, the body streamed under a byte cap
// and a reading-time cap.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.hpp"
#include "common/web_address.hpp"

namespace vt::http {

// Whether a connection may go to the peer at this IP address (text form, IPv6 without
// brackets).
using PeerCheck = std::function<bool(std::string_view address)>;

struct PinnedRequest {
  Headers headers;            // sent as given
  double timeout_s = 20;      // for connecting, and the longest silence of the server
  double read_cap_s = 60;     // the longest time spent reading the body
  std::size_t limit = 0;      // the most body bytes
  bool keep_at_limit = false; // at the cap: keep what was read (the crossing piece included)
  bool head = false;          // send HEAD instead of GET: no body comes
  bool headers_only = false;  // close the connection once the headers are in (no body kept)
  // Asked besides the rule that every peer is one of the pinned addresses; none: that rule only.
  PeerCheck peer_check;
};

enum class PinnedEnd {
  complete,      // the whole answer was read (or the cap was reached with keep_at_limit)
  over_limit,    // the body passed the byte cap
  too_slow,      // reading the body took longer than the reading-time cap
  peer_refused,  // the connection would have gone to an address that was not allowed
};

struct PinnedAnswer {
  PinnedEnd end = PinnedEnd::complete;
  long status = 0;
  Headers headers;
  std::string body;
};

// Sends the GET for `address`, connecting only to `pinned` (IP addresses in text form, IPv6
// without brackets) in place of the host's name resolution. Throws NetworkError when `pinned`
// is empty, when the server cannot be reached or the exchange fails (the message holds no
// address or header).
PinnedAnswer send_pinned(const WebAddress& address, const std::vector<std::string>& pinned,
                         const PinnedRequest& request);

}  // namespace vt::http
