/*
 * Gathers what one site offers from three discoveries, then filters the lot in a single pass. The
 * address is completed and checked first; news articles, crawled pages and the PDF links on those
 * pages follow, each in its own try block so that one failure leaves the others' results standing.
 * Pages are found before PDFs because the PDF scan reads them, yet they join the candidates last.
 * The final pass drops repeats, refused sites and addresses that robots.txt disallows, and counts
 * what is left by kind.
 */
#include "track/site_discovery.hpp"

#include <map>
#include <set>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "common/web_address.hpp"
#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "track/feed_dates.hpp"
#include "track/fetch_rules.hpp"
#include "track/news_discovery.hpp"
#include "common/text_pattern.hpp"
#include "track/robots_check.hpp"
#include "track/track_text.hpp"
#include "track/sitemap_reading.hpp"
#include "track/web_crawl.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kArticleLimit = 120;
// 60 days.
constexpr double kArticleMaxAgeHours = 1440;
constexpr std::size_t kPageLimit = 300;
constexpr std::size_t kPdfPagesScanned = 12;
constexpr std::size_t kPdfEnough = 60;
constexpr std::size_t kMostItems = 600;

// Every run of the given characters as one space.
std::string runs_as_space(std::string_view text, std::string_view chars) {
  // With "-_" as the characters, "a--b_c" gives "a b c"; a run at either end also leaves one
  // space, which a caller must trim if it matters.
  std::string out;
  bool in_run = false;
  for (char c : text) {
    if (chars.find(c) != std::string_view::npos) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  return out;
}

std::string article_date(const Json& article) {
  const Json& date = member(article, "date");
  if (!date.is_string()) return "";
  const std::string text = date.get<std::string>();
  // Feed dates in mail style are converted to a day; other text is taken to start with one, so
  // "2024-05-01T08:00:00Z" is cut to "2024-05-01".
  if (std::optional<std::string> day = rfc2822_day(text)) return *day;
  return utf8::first_chars(text, 10);
}

std::string page_title(const std::string& url) {
  const std::string full_path = path_of(url);
  const std::string_view path = vt::text::trim_chars(full_path, "/");
  if (path.empty()) return "Home page";
  // The path "/docs/getting-started/" loses its outer slashes and reads "docs getting started".
  return utf8::first_chars(runs_as_space(path, "-_/"), 120);
}

std::string pdf_title(const std::string& url) {
  std::string path = path_of(url);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken.
  std::string last = path.substr(path.rfind('/') + 1);
  last = runs_as_space(last, "-_");
  // Drops the four characters of ".pdf": "annual_report-2024.pdf" has become "annual report
  // 2024.pdf" and ends as "annual report 2024". A file named just ".pdf" leaves nothing and is
  // titled "Document".
  if (last.size() >= 4) last.erase(last.size() - 4);
  else last.clear();
  last = vt::text::trim(last);
  return last.empty() ? "Document" : last;
}

Json item(std::string url, std::string title, const char* kind, std::string date) {
  return Json{{"url", std::move(url)}, {"title", std::move(title)}, {"kind", kind},
              {"date", std::move(date)}};
}

std::vector<Json> article_items(const std::string& address) {
  std::vector<Json> items;
  const Json news = discover_news(address, kArticleLimit, kArticleMaxAgeHours);
  const Json& listed = member(news, "articles");
  if (!listed.is_array()) return items;
  // discover_news answers newest first, undated last, equal dates in their order.
  for (const Json& a : listed) {
    const std::string url = field_text(a, "url");
    if (url.empty()) continue;
    std::string title = field_text(a, "title");
    // An untitled article shows its address, so the user still has something to tell it by.
    if (title.empty()) title = url;
    items.push_back(item(url, utf8::first_chars(title, 160), "article", article_date(a)));
  }
  return items;
}

std::vector<std::string> page_routes(const std::string& address) {
  std::vector<std::string> pages;
  const Json found = discover_routes(address, kPageLimit, true);
  const Json& routes = member(found, "routes");
  if (!routes.is_array()) return pages;
  for (const Json& r : routes)
    if (r.is_string()) pages.push_back(r.get<std::string>());
  return pages;
}

}  // namespace

std::vector<Json> pdf_links(const std::string& base, const std::vector<std::string>& pages) {
  // Case-insensitive; "." across lines.
  static const TextPattern kPdfHref(R"(href\s*=\s*["']([^"']+?\.pdf(?:\?[^"']*)?)["'])", true,
                                    true);
  const std::string host = norm_base(base).host;
  std::vector<std::string> scanned = {base};
  for (std::size_t i = 0; i < pages.size() && i < kPdfPagesScanned; ++i) scanned.push_back(pages[i]);
  std::vector<Json> found;
  std::set<std::string> listed;
  for (const std::string& page_url : scanned) {
    const std::optional<CrawlPage> page = crawl_get(page_url, 20);
    if (!page || page->status != 200) continue;
    for (const std::string& href : kPdfHref.captures(page->text)) {
      const std::optional<std::string> resolved = resolve_against(page_url, href);
      // The order of the tests matters: an address enters `listed` only once it has resolved and
      // proved to be on the site. The insert also rejects a document already linked from an
      // earlier page.
      if (!resolved || !same_site(host, netloc_of(*resolved)) || !listed.insert(*resolved).second)
        continue;
      found.push_back(item(*resolved, pdf_title(*resolved), "pdf", ""));
    }
    // Tested between pages, so the result can pass 60: 59 found so far and 30 new ones on the next
    // page give 89.
    if (found.size() >= kPdfEnough) break;
  }
  return found;
}

ViewAnswer track_discover(const Json& body) {
  std::string address = vt::text::trim(field_text(body, "url"));
  if (!address.empty() && !vt::text::starts_with_ignoring_case(address, "http://") &&
      !vt::text::starts_with_ignoring_case(address, "https://"))
    address = "https://" + address;
  if (std::string reason = check_url(address); !reason.empty())
    return {400, Json{{"ok", false}, {"error", reason}}};

  std::vector<Json> candidates;
  try {
    candidates = article_items(address);
  } catch (const std::exception&) {
    // failed article discovery only removes the articles
  }
  std::vector<std::string> pages;
  try {
    pages = page_routes(address);
  } catch (const std::exception&) {
  }
  try {
    for (Json& pdf : pdf_links(address, pages)) candidates.push_back(std::move(pdf));
  } catch (const std::exception&) {
  }
  for (const std::string& page : pages) candidates.push_back(item(page, page_title(page), "page", ""));

  // One verdict per site: the fetch rules look at the scheme, the network location and the
  // host's addresses only, so each site's name is resolved once per discovery.
  std::map<std::string, bool> site_allowed;
  auto allowed = [&](const std::string& url) {
    // An address whose site cannot be read is refused without being remembered.
    const std::string site = site_root(url);
    if (site.empty()) return false;
    auto [at, fresh] = site_allowed.try_emplace(site, false);
    if (fresh) at->second = check_url(url).empty();
    return at->second;
  };
  std::vector<Json> items;
  std::set<std::string> listed;
  Json counts = {{"article", 0}, {"pdf", 0}, {"page", 0}};
  for (Json& candidate : candidates) {
    if (items.size() >= kMostItems) break;
    const std::string url = field_text(candidate, "url");
    // First come, first kept: an address found both as an article and as a page stays an article,
    // because articles lead the candidates. A refused address is remembered as well, so its
    // repeats are not checked again.
    if (!listed.insert(url).second) continue;
    // The fetch rules come first, so no robots.txt is requested from a site they refuse.
    if (!allowed(url) || !robots_ok(url)) continue;
    // The kind must be read before the candidate is moved into the list on the next line.
    counts[field_text(candidate, "kind")] = counts[field_text(candidate, "kind")].get<int>() + 1;
    items.push_back(std::move(candidate));
  }
  if (items.empty()) return {200, Json{{"ok", false}, {"error", kNothingCollectable}}};
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(address);
  std::string host = parsed ? vt::text::ascii_lower(parsed->host()) : "";
  // An IPv6 host is written in brackets in an address; "[::1]" is answered as "::1".
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  return {200, Json{{"ok", true},
                    {"base", address},
                    {"host", host},
                    {"items", std::move(items)},
                    {"counts", std::move(counts)}}};
}

}  // namespace vt::track
