#pragma once
// The crawler's one fetch: a guarded GET (every hop passes the fetch rules, at most 30
// redirects) whose body is cut at 8 MiB or 45 seconds of reading, decoded to UTF-8 text by the
// charset the answer names.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_client.hpp"
#include "track/guarded_fetch.hpp"

namespace vt::track {

inline constexpr const char* kCrawlerAgent = "Quorvel/1.0 (+train-url)";
inline constexpr const char* kCrawlerAccept = "text/html,application/xhtml+xml,application/xml";
inline constexpr double kCrawlTimeout = 20;
inline constexpr double kMaxFetchSeconds = 45;
inline constexpr std::size_t kMaxBodyBytes = 8388608;
inline constexpr int kCrawlRedirects = 30;

struct CrawlPage : http::Response {
  std::string url;   // the final address, after the redirects
  std::string text;  // the body decoded (undecodable bytes as U+FFFD)
  // The Content-Type header, "" when there is none; and whether it is there at all.
  std::string content_type() const { return header("Content-Type").value_or(""); }
  bool has_content_type() const { return header("Content-Type").has_value(); }
};

// A guarded GET with the crawler's headers, time-out and redirect limit, its body cut at 8 MiB
// or 45 seconds of reading (the probes of route validation start from it too).
GuardedGet crawler_request(const std::string& url, double timeout_s = kCrawlTimeout);

// The answer, whatever its status; nothing for a refused address, too many redirects, a
// network error or a time-out. A body cut short is still the body.
std::optional<CrawlPage> crawl_get(const std::string& url, double timeout_s = kCrawlTimeout);

// The body's text encoding: the Content-Type's charset, else a "charset=" among the first
// 4096 bytes, else UTF-8.
std::string page_charset(std::string_view content_type, std::string_view body);

}  // namespace vt::track
