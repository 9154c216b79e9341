#pragma once
// Liveness of page routes: a cheap HEAD (GET without reading the body when HEAD is mishandled),
// a retry for answers that may pass, and 200 on the same site as the only live outcome.
#include <string>
#include <utility>
#include <vector>

namespace vt::track {

struct ProbeResult {
  long status = 0;     // 0 when the probe failed or was refused
  std::string netloc;  // of the final address, "" on failure
};

// HEAD with redirects followed as guarded requests (at most 30); GET without the body when HEAD
// answers 400, 403, 404, 405, 406, 501 or 5xx, or fails.
ProbeResult status_and_host(const std::string& url, double timeout_s = 8);

// 200 on the route's own site, after one retry 0.7 s later for 0, 429, 502 and 503.
bool route_ok(const std::string& url);

// The live routes in their order, probed on up to 48 threads at once.
std::vector<std::string> validate_routes(const std::vector<std::string>& routes,
                                         std::size_t workers = 48);

}  // namespace vt::track
