#include "formats/html_tree.hpp"
#include "track/crawl_address.hpp"

#include <array>

#include "common/text.hpp"
#include "common/web_address.hpp"
#include "common/text_pattern.hpp"

namespace vt::track {
namespace {

constexpr std::array<std::string_view, 22> kSkipEndings = {
    ".jpg", ".jpeg", ".png", ".gif",  ".webp", ".svg",  ".ico", ".css", ".js",  ".pdf", ".zip",
    ".gz",  ".mp4",  ".mp3", ".woff", ".woff2", ".ttf", ".eot", ".xml", ".json", ".rss", ".atom"};

bool has_web_scheme(std::string_view text) {
  return vt::text::starts_with_ignoring_case(text, "http://") ||
         vt::text::starts_with_ignoring_case(text, "https://");
}

// Matches lower case only, so the caller lowers the host first. The answer is a view into the
// caller's text.
std::string_view without_www(std::string_view host) {
  if (host.substr(0, 4) == "www.") host.remove_prefix(4);
  return host;
}

std::string netloc(const http::WebAddress& address) {
  const std::string key = address.site_key();
  return vt::text::ascii_lower(key.substr(key.find("://") + 3));
}

// Query parts that only track where a visitor came from.
bool is_tracking_part(std::string_view part) {
  const std::string lower = vt::text::ascii_lower(part);
  // These are prefixes of the whole "name=value" part: "ref=" drops "ref=home" but keeps "refs=1",
  // while "utm_" drops any name that starts so.
  for (std::string_view start : {"utm_", "fbclid", "gclid", "ref="})
    if (lower.rfind(start, 0) == 0) return true;
  return false;
}

}  // namespace

SiteBase norm_base(std::string_view url) {
  std::string address = vt::text::trim(url);
  if (address.empty()) return {};
  if (!has_web_scheme(address)) address = "https://" + address;
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(address);
  if (!parsed || parsed->host().empty()) return {address, ""};
  return {address, netloc(*parsed)};
}

std::string netloc_of(std::string_view url) {
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(url);
  return parsed ? netloc(*parsed) : "";
}

std::string path_of(std::string_view url) {
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(url);
  if (!parsed) return "";
  const std::string target = parsed->path_and_query();
  // Without a "?" the find gives npos, and the whole target is the path.
  return target.substr(0, target.find('?'));
}

bool same_site(std::string_view host, std::string_view other_host) {
  const std::string a = vt::text::ascii_lower(host);
  const std::string b = vt::text::ascii_lower(other_host);
  // The emptiness test keeps two addresses without a host from counting as one site.
  return !without_www(a).empty() && without_www(a) == without_www(b);
}

std::string canonical(std::string_view url) {
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(url);
  if (!parsed) return std::string(url);
  const std::string target = parsed->path_and_query();
  const std::size_t mark = target.find('?');
  std::string path = target.substr(0, mark);
  const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);

  // Path parameters of the last segment go.
  const std::size_t last_slash = path.rfind('/');
  // The search starts at the last slash, so earlier segments keep their parameters: "/a;x/b;y"
  // becomes "/a;x/b". This comes before the slash trimming, since removing parameters can leave a
  // slash at the end.
  if (const std::size_t semi = path.find(';', last_slash == std::string::npos ? 0 : last_slash);
      semi != std::string::npos)
    path.erase(semi);
  if (path.empty()) path = "/";
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  std::string kept;
  std::size_t from = 0;
  // Walks the parts between "&" signs, dropping empty and tracking ones and keeping the rest in
  // order: "a=1&utm_source=x&b=2" becomes "a=1&b=2". The last part sets `from` past the end, which
  // stops the loop; an empty query takes one harmless turn.
  while (from <= query.size()) {
    std::size_t amp = query.find('&', from);
    if (amp == std::string::npos) amp = query.size();
    const std::string_view part = std::string_view(query).substr(from, amp - from);
    if (!part.empty() && !is_tracking_part(part)) {
      if (!kept.empty()) kept += '&';
      kept += part;
    }
    from = amp + 1;
  }
  return parsed->scheme() + "://" + netloc(*parsed) + path + (kept.empty() ? "" : "?" + kept);
}

bool is_page_url(std::string_view url, std::string_view host) {
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(url);
  if (!parsed) return false;
  const std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return false;
  if (!same_site(netloc(*parsed), host)) return false;
  const std::string target = parsed->path_and_query();
  // The query is cut off before the endings are compared, so "/a.PDF?x=1" is refused while
  // "/view?f=a.pdf" passes.
  const std::string path = vt::text::ascii_lower(target.substr(0, target.find('?')));
  for (std::string_view ending : kSkipEndings)
    if (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
      return false;
  return true;
}

std::optional<std::string> resolve_against(std::string_view base, std::string_view reference) {
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(base);
  if (!parsed) return std::nullopt;
  const std::optional<http::WebAddress> resolved = parsed->resolve(reference);
  if (!resolved) return std::nullopt;
  return resolved->text();
}

std::vector<std::string> extract_links(std::string_view html, std::string_view page_url,
                                       std::string_view host) {
  // Compiled on the first call and kept. The space required after "<a" keeps tags such as "<abbr"
  // out, and the captured value runs up to the next quote of either kind.
  static const TextPattern kHref(R"(<a\s[^>]*?\bhref\s*=\s*["']([^"']*))", true, true);
  std::vector<std::string> links;
  const std::optional<http::WebAddress> page = http::WebAddress::parse(page_url);
  if (!page) return links;
  for (const std::string& found : kHref.captures(html)) {
    // An attribute's "&amp;" and other references stand for characters of the address.
    const std::string href = vt::text::trim(html::decode_references(found));
    // An empty reference or a bare fragment names the page itself, so it gives no link.
    if (href.empty() || href.front() == '#') continue;
    bool skipped = false;
    for (std::string_view start : {"mailto:", "tel:", "javascript:"})
      skipped = skipped || vt::text::starts_with_ignoring_case(href, start);
    if (skipped) continue;
    const std::optional<http::WebAddress> resolved = page->resolve(href);
    if (!resolved) continue;
    // Canonical form comes before the page test, so the test sees the address that is stored:
    // "/a.pdf;v=1" is first cut to "/a.pdf" and then refused for its ending.
    std::string link = canonical(resolved->text());
    if (is_page_url(link, host)) links.push_back(std::move(link));
  }
  return links;
}

}  // namespace vt::track
