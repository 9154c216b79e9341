/*
 * Finds a site's pages and answers them as JSON. discover_routes fetches the entered address once
 * to settle the base and host, then treats it as a section when it has a path, or else as a whole
 * site. Both ways ask the sitemaps first and follow links only when those gave few pages. finish
 * then cuts the list to the cap, validates it if asked and adds the tree. A failure, an exception
 * included, becomes an answer with ok false.
 */
#include "track/web_crawl.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "common/text.hpp"
#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "track/route_check.hpp"
#include "track/sitemap_reading.hpp"
#include "common/worker_threads.hpp"

namespace vt::track {
namespace {

constexpr int kCrawlDepth = 3;
constexpr int kScopedDepth = 8;
constexpr std::size_t kScopedWorkers = 24;
constexpr std::size_t kCrawlBelow = 25;        // whole site: crawl when sitemaps gave fewer
constexpr std::size_t kScopedCrawlBelow = 10;  // section: the same

// A page that names no content type is read as HTML, so a missing header does not end the crawl
// there.
bool is_html_answer(const CrawlPage& page) {
  return !page.has_content_type() ||
         vt::text::ascii_lower(page.content_type()).find("html") != std::string::npos;
}

// The added "/" keeps siblings out: with a prefix ending in /docs, /docs/x is inside but /docs-old
// is not.
bool inside(const std::string& url, const std::string& prefix) {
  return url == prefix || url.rfind(prefix + "/", 0) == 0;
}

// Keeps the first of equal routes in place, so the order the caller built decides which ones
// survive the cut to the cap.
std::vector<std::string> without_duplicates(const std::vector<std::string>& routes) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& r : routes)
    if (seen.insert(r).second) out.push_back(r);
  return out;
}

std::string site_scheme(const std::string& url) { return url.substr(0, url.find("://")); }

Json failure(const std::string& message) {
  return Json{{"ok", false}, {"error", message}, {"routes", Json::array()}, {"count", 0},
              {"total", 0}};
}

struct TreeNode {
  std::string path;
  // Empty for a folder that was only passed on the way to a deeper route; tree_json writes it as
  // null.
  std::optional<std::string> url;
  std::map<std::string, TreeNode> children;  // sorted by segment, in plain byte order
};

Json tree_json(const std::string& label, const TreeNode& node) {
  Json children = Json::array();
  for (const auto& [segment, child] : node.children) children.push_back(tree_json(segment, child));
  return Json{{"label", label},
              {"path", node.path},
              {"url", node.url ? Json(*node.url) : Json(nullptr)},
              {"children", std::move(children)}};
}

struct Found {
  std::string base;
  std::string host;
  std::vector<std::string> routes;
  std::string source;
  std::string scope_path;
};

// The cut to `cap` comes before validation, so routes beyond the cap are never requested.
Json finish(const Found& found, std::size_t cap, bool validate) {
  const std::size_t found_count = found.routes.size();
  std::vector<std::string> routes(found.routes.begin(),
                                  found.routes.begin() + std::min(cap, found_count));
  std::size_t dropped = 0;
  if (validate) {
    std::vector<std::string> live = validate_routes(routes);
    dropped = routes.size() - live.size();
    routes = std::move(live);
  }
  const std::size_t count = routes.size();
  // With 500 routes found, a cap of 400 and 10 dropped, count is 390, total is 490 and truncated
  // is true.
  const std::size_t total = std::max(found_count - dropped, count);
  return Json{{"ok", true},
              {"base", found.base},
              {"host", found.host},
              {"count", count},
              {"total", total},
              {"truncated", total > count},
              {"dropped", dropped},
              {"checked", validate},
              {"scope_path", found.scope_path},
              {"routes", routes},
              {"tree", build_tree(found.base, routes)},
              {"source", found.source},
              {"error", nullptr}};
}

}  // namespace

std::size_t route_cap(std::size_t max_pages) {
  return max_pages == 0 ? kDefaultMaxPages
                        : std::max<std::size_t>(1, std::min(max_pages, kHardMaxPages));
}

std::vector<std::string> crawl(const std::string& base, std::string_view host, std::size_t cap,
                               const std::vector<std::string>& have) {
  std::set<std::string> seen(have.begin(), have.end());
  std::vector<std::string> found = have;
  const std::string start = canonical(base);
  if (seen.insert(start).second) found.push_back(start);
  // Only the start is queued. The other pages in `have` are already in `seen`, so links to them
  // are skipped below and they are listed without being fetched.
  std::deque<std::pair<std::string, int>> queue = {{start, 0}};
  std::size_t fetched = 0;
  while (!queue.empty() && found.size() < cap && fetched < cap) {
    // A copy, not a reference, because pop_front destroys the element.
    const auto [url, depth] = queue.front();
    queue.pop_front();
    if (depth >= kCrawlDepth) continue;
    const std::optional<CrawlPage> page = crawl_get(url, kCrawlTimeout);
    // Failed fetches count too, so a site full of dead links still ends the loop at `cap`.
    ++fetched;
    if (!page || page->status != 200 || !is_html_answer(*page)) continue;
    for (std::string& link : extract_links(page->text, url, host)) {
      if (found.size() >= cap) break;
      if (!seen.insert(link).second) continue;
      found.push_back(link);
      queue.emplace_back(std::move(link), depth + 1);
    }
  }
  return found;
}

// Works level by level: the whole frontier is fetched in parallel, then the results are read on
// the calling thread in frontier order. So `seen` and `found` need no lock, and the order does not
// depend on which fetch ended first.
std::vector<std::string> crawl_scoped(const std::string& start_url, std::string_view host,
                                      const std::string& prefix, std::size_t cap) {
  const std::string start = canonical(start_url);
  std::set<std::string> seen = {start};
  std::vector<std::string> found;
  // A start outside the prefix is still fetched for its links, but not listed.
  if (inside(start, prefix)) found.push_back(start);
  std::vector<std::string> frontier = {start_url};
  for (int depth = 0; !frontier.empty() && found.size() < cap && depth < kScopedDepth; ++depth) {
    struct Fetched {
      bool counts = false;
      std::string url;
      std::string text;
    };
    // One slot for each address; a worker writes only its own, and a slot left untouched does not
    // count.
    std::vector<Fetched> level(frontier.size());
    for_each_on_threads(frontier.size(), kScopedWorkers, [&](std::size_t i) {
      // An exception that left a worker thread would end the program, so it is caught inside the
      // work.
      try {
        std::optional<CrawlPage> page = crawl_get(frontier[i], 12);
        if (!page || page->status != 200 || !same_site(host, netloc_of(page->url)) ||
            !is_html_answer(*page))
          return;
        level[i] = {true, std::move(page->url), std::move(page->text)};
      } catch (const std::exception&) {
        // a page that cannot be read adds nothing
      }
    });
    std::vector<std::string> next;
    for (const Fetched& page : level) {
      if (!page.counts) continue;
      for (std::string& link : extract_links(page.text, page.url, host)) {
        if (found.size() >= cap) break;
        if (!inside(link, prefix) || !seen.insert(link).second) continue;
        found.push_back(link);
        next.push_back(std::move(link));
      }
      if (found.size() >= cap) break;
    }
    frontier = std::move(next);
  }
  // Matters only for a cap of 0, where the start was listed before any check of the cap.
  if (found.size() > cap) found.resize(cap);
  return found;
}

// A route with the path /docs/api creates the nodes /docs and /docs/api, and only the last one
// gets the url.
Json build_tree(std::string_view base, const std::vector<std::string>& routes) {
  TreeNode root;
  root.path = "/";
  for (const std::string& route : routes) {
    const std::string path = path_of(route);
    TreeNode* node = &root;
    std::string walked;
    std::size_t from = 0;
    while (from < path.size()) {
      std::size_t end = path.find('/', from);
      if (end == std::string::npos) end = path.size();
      // Empty segments are skipped, so /docs//api/ and /docs/api end at the same node; the later
      // route's url then stays.
      if (end > from) {
        const std::string segment = path.substr(from, end - from);
        walked += "/" + segment;
        TreeNode& child = node->children[segment];
        child.path = walked;
        node = &child;
      }
      from = end + 1;
    }
    node->url = route;
  }
  return tree_json(netloc_of(base), root);
}

Json discover_routes(std::string_view base_url, std::size_t max_pages, bool validate) {
  try {
    const SiteBase entered = norm_base(base_url);
    if (entered.host.empty()) return failure(kBadSite);
    std::string entered_path = path_of(entered.url);
    while (!entered_path.empty() && entered_path.back() == '/') entered_path.pop_back();

    const std::optional<CrawlPage> first = crawl_get(entered.url, 15);
    if (!first) return failure(kUnreachable);
    // An answer from another site is taken for a sign-in page. The entered address then stays the
    // base, so that the other site is not scanned instead.
    const bool wall = !same_site(entered.host, netloc_of(first->url));
    Found found;
    found.base = wall ? entered.url : canonical(first->url);
    found.host = wall ? entered.host : netloc_of(found.base);
    const std::size_t cap = route_cap(max_pages);

    if (!entered_path.empty()) {
      // Scheme and host come from the page that answered, so links still match after a redirect
      // from http to https; the path stays as entered.
      const std::string prefix = site_scheme(found.base) + "://" + found.host + entered_path;
      std::vector<std::string> mapped;
      // Asks for up to kSitemapAddressCap addresses instead of `cap`, since those outside the
      // section are only filtered out afterwards.
      for (std::string& r : discover_via_sitemap(found.base, found.host, kSitemapAddressCap,
                                                 ancestor_sitemaps(found.base, entered_path)))
        if (inside(r, prefix)) mapped.push_back(std::move(r));
      std::vector<std::string> crawled;
      if (mapped.size() < kScopedCrawlBelow)
        crawled = crawl_scoped(entered.url, found.host, prefix, cap);
      std::vector<std::string> routes;
      if (!wall && mapped.empty()) routes.push_back(canonical(entered.url));
      routes.insert(routes.end(), mapped.begin(), mapped.end());
      routes.insert(routes.end(), crawled.begin(), crawled.end());
      // The entered page can come both from the line above and from crawl_scoped, which lists its
      // own start.
      found.routes = without_duplicates(routes);
      // Behind a sign-in, crawl_scoped can list its start without having read it, so a single
      // route does not show that the section is readable.
      if (found.routes.empty() || (wall && found.routes.size() <= 1))
        return failure(wall ? kSignInWall : kNoChildPages);
      found.scope_path = entered_path;
      found.source = "hierarchy";
      return finish(found, cap, validate);
    }

    std::vector<std::string> routes = discover_via_sitemap(found.base, found.host, kSitemapAddressCap);
    // Must be noted before the start page is added, which makes the list non-empty in either case.
    const bool from_sitemaps = !routes.empty();
    found.source = from_sitemaps ? "sitemap" : "";
    const std::string start = canonical(found.base);
    if (std::find(routes.begin(), routes.end(), start) == routes.end())
      routes.insert(routes.begin(), start);
    // The start page is part of this count: 24 sitemap pages and an added start make 25, and no
    // crawl follows.
    if (routes.size() < kCrawlBelow) {
      routes = crawl(found.base, found.host, cap, routes);
      found.source = from_sitemaps ? "sitemap+crawl" : "crawl";
    }
    found.routes = std::move(routes);
    return finish(found, cap, validate);
  } catch (const std::exception&) {
    return failure(kUnreachable);
  }
}

}  // namespace vt::track
