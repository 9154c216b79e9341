/*
 * Decides which page routes are live by probing each over the network. validate_routes spreads the
 * work over threads, route_ok judges one route and repeats a probe that may have failed in
 * passing, and status_and_host tries HEAD before GET. Failures inside a probe become status 0,
 * which route_ok treats as worth one retry.
 */
#include "track/route_check.hpp"

#include <chrono>
#include <thread>

#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "common/worker_threads.hpp"

namespace vt::track {
namespace {

// Statuses for which a HEAD answer is not trusted and GET is asked instead.
bool head_mishandled(long status) {
  return status == 400 || status == 403 || status == 404 || status == 405 || status == 406 ||
         status == 501 || status >= 500;
}

std::optional<ProbeResult> probe(const std::string& url, bool head, double timeout_s) {
  GuardedGet request = crawler_request(url, timeout_s);
  request.read_cap_s = timeout_s;
  request.head = head;
  request.headers_only = true;  // no body is read, whatever the method
  try {
    const GuardedAnswer answer = guarded_get(request);
    // Both outcomes end up as status 0, like a network error; other exceptions go up to the
    // caller.
    if (answer.end == FetchEnd::refused || answer.end == FetchEnd::too_many_redirects)
      return std::nullopt;
    return ProbeResult{answer.status, netloc_of(answer.url)};
  } catch (const http::NetworkError&) {
    return std::nullopt;
  }
}

}  // namespace

ProbeResult status_and_host(const std::string& url, double timeout_s) {
  const std::optional<ProbeResult> head = probe(url, true, timeout_s);
  if (head && !head_mishandled(head->status)) return *head;
  // GET gets four more seconds than HEAD: 12 after 8 on the first attempt in route_ok, 16 after 12
  // on the second.
  return probe(url, false, timeout_s + 4).value_or(ProbeResult{});
}

bool route_ok(const std::string& url) {
  ProbeResult result = status_and_host(url, 8);
  if (result.status == 0 || result.status == 429 || result.status == 502 || result.status == 503) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    result = status_and_host(url, 12);
  }
  if (result.status != 200) return false;
  const std::string own = netloc_of(url);
  // A redirect to another site doesn't count as live even with 200; a route whose own host can't
  // be read is judged by status alone.
  return own.empty() || same_site(own, result.netloc);
}

std::vector<std::string> validate_routes(const std::vector<std::string>& routes,
                                         std::size_t workers) {
  // char rather than bool: vector<bool> packs flags into shared words, so threads writing
  // neighbouring elements would race.
  std::vector<char> live(routes.size(), 0);
  for_each_on_threads(routes.size(), std::min<std::size_t>(workers, 48),
                      [&](std::size_t i) {
                        try {
                          live[i] = route_ok(routes[i]) ? 1 : 0;
                        } catch (const std::exception&) {
                          live[i] = 0;  // a probe that fails counts as dead
                        }
                      });
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < routes.size(); ++i)
    if (live[i]) kept.push_back(routes[i]);
  return kept;
}

}  // namespace vt::track
