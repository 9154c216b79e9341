/*
 * Fetches one page for the crawler and turns its bytes into text. crawl_get builds the limited
 * request, runs the guarded fetch, maps a failure to an empty answer and decodes the body with the
 * charset page_charset finds. The request is built on its own so that other fetches can start from
 * the same limits.
 */
#include "track/crawl_fetch.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "formats/text_decoding.hpp"

namespace vt::track {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The name after the first "charset=" of `text` (any letter case): an optional quote, optional
// spaces, then letters, digits, "_" and "-".
std::string charset_after_mark(std::string_view text) {
  // Lowering ASCII letters keeps the length, so a position found in `lower` also fits `text`, and
  // the name is returned in its own letter case.
  const std::string lower = vt::text::ascii_lower(text);
  const std::size_t mark = lower.find("charset=");
  if (mark == std::string::npos) return "";
  std::size_t i = mark + 8;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = i;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return std::string(text.substr(i, end - i));
}

}  // namespace

std::string page_charset(std::string_view content_type, std::string_view body) {
  if (std::string named = charset_after_mark(content_type); !named.empty()) return named;
  // A shorter body is searched whole, as substr stops at its end.
  if (std::string sniffed = charset_after_mark(body.substr(0, 4096)); !sniffed.empty())
    return sniffed;
  return "utf-8";
}

GuardedGet crawler_request(const std::string& url, double timeout_s) {
  GuardedGet request;
  request.url = url;
  request.user_agent = kCrawlerAgent;
  request.headers = {{"Accept", kCrawlerAccept}};
  request.timeout_s = timeout_s;
  request.read_cap_s = kMaxFetchSeconds;
  // Reading stops once the body holds the cap or more: the piece that crosses it stays.
  request.limit = kMaxBodyBytes - 1;
  request.keep_at_limit = true;
  request.max_redirects = kCrawlRedirects;
  return request;
}

std::optional<CrawlPage> crawl_get(const std::string& url, double timeout_s) {
  GuardedAnswer answer;
  // Only network errors become an empty answer here; other exceptions reach the caller.
  try {
    answer = guarded_get(crawler_request(url, timeout_s));
  } catch (const http::NetworkError&) {
    return std::nullopt;
  }
  // A fetch that ran too slow still counts, with whatever part of the body had arrived.
  if (answer.end != FetchEnd::answered && answer.end != FetchEnd::too_slow) return std::nullopt;
  CrawlPage page;
  page.status = answer.status;
  page.headers = std::move(answer.headers);
  page.body = std::move(answer.body);
  page.url = std::move(answer.url);
  // Decoding comes after the moves because content_type() reads the headers from `page`, and the
  // raw bytes stay in `body` beside the text.
  page.text = server::decode_charset(page.body, page_charset(page.content_type(), page.body));
  return page;
}

}  // namespace vt::track
