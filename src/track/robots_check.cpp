#include "track/robots_check.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/web_address.hpp"
#include "track/guarded_fetch.hpp"
#include "track/robots_rules.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

constexpr double kRobotsSeconds = 10;
constexpr std::size_t kRobotsBytes = 512 * 1024;  // the protocol asks crawlers to read 500 KiB
constexpr int kRobotsRedirects = 4;

// Site key ("scheme://netloc") to the site's rules, for the life of the process.
std::mutex cache_mutex;
std::map<std::string, std::shared_ptr<const RobotsRules>> cache;

std::shared_ptr<const RobotsRules> fetch_rules(const std::string& site_key) {
  GuardedGet request;
  request.url = site_key + "/robots.txt";
  request.timeout_s = kRobotsSeconds;
  request.read_cap_s = kRobotsSeconds;
  request.limit = kRobotsBytes;
  request.keep_at_limit = true;
  request.max_redirects = kRobotsRedirects;
  try {
    const GuardedAnswer answer = guarded_get(request);
    if (answer.end == FetchEnd::answered && answer.status == 200)
      return std::make_shared<const RobotsRules>(parse_robots(answer.body));
  } catch (const std::exception&) {
    // unreachable: everything is allowed
  }
  return std::make_shared<const RobotsRules>();
}

}  // namespace

bool robots_ok(std::string_view url) {
  const std::optional<http::WebAddress> address = http::WebAddress::parse(url);
  if (!address) return true;
  const std::string key = address->site_key();
  std::shared_ptr<const RobotsRules> rules;
  {
    std::lock_guard lock(cache_mutex);
    if (auto it = cache.find(key); it != cache.end()) rules = it->second;
  }
  if (!rules) {
    rules = fetch_rules(key);
    std::lock_guard lock(cache_mutex);
    cache[key] = rules;  // two threads may have fetched it: the later one's rules stay
  }
  const std::string path = address->path_and_query();
  return robots_allow(*rules, kProductToken, path) && robots_allow(*rules, "*", path);
}

}  // namespace vt::track
