/*
 * Collects recent articles of a site from its feeds and news sitemaps and returns them as one JSON
 * list, newest first. discover_news tries the feeds the home page advertises, then the news
 * sitemaps named in robots.txt, and guesses feed addresses only if both gave nothing. The feed and
 * sitemap readers pass what they find through accepted, which drops links to other sites and
 * articles that are too old. The merged list is then narrowed to the site section asked for, freed
 * of duplicates, sorted and cut to the limit.
 */
#include "track/news_discovery.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/text.hpp"
#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "track/feed_dates.hpp"
#include "common/text_pattern.hpp"
#include "track/sitemap_reading.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kFeedCap = 120;
constexpr std::size_t kMostNewsSitemaps = 60;  // a 61st is still read, as the rule says
constexpr std::size_t kMostGuessedFeeds = 8;

long long now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Zero means "no limit" for the age and "date unknown" for the time, so undated articles are kept.
// With a limit of 86400, an article exactly one day old still passes.
bool too_old(long long ts, long long max_age_secs) {
  return max_age_secs != 0 && ts != 0 && now_s() - ts > max_age_secs;
}

std::string trimmed(const std::string& text) { return vt::text::trim(text); }

// The article's address among an item's links. RSS: the last link child counts. Atom: the
// entry's own page is the link without rel or with rel="alternate"; its other links (replies,
// edit, comment feeds) are not the article. Only when it has none does the last link count.
std::string item_link(const xml::Element& item) {
  const bool atom_entry = name_ends_in(item, "entry");
  std::string last;
  std::string alternate;
  bool have_alternate = false;
  for (const xml::Element& child : item.children) {
    if (!name_ends_in(child, "link")) continue;
    std::string link = trimmed(child.text);
    // RSS writes the address as the element's text, Atom in the href attribute; the text wins when
    // both are there.
    if (link.empty()) link = child.attribute("href").value_or("");
    last = link;
    const std::optional<std::string> rel = child.attribute("rel");
    if (atom_entry && !have_alternate && !link.empty() && (!rel || *rel == "alternate")) {
      alternate = link;
      have_alternate = true;
    }
  }
  return have_alternate ? alternate : last;
}

// Searches the whole tree, because items sit at different depths: below the channel in RSS 2.0,
// directly below the root in Atom. The pointers refer into the parsed tree, which must outlive the
// list.
void collect_items(const xml::Element& element, std::vector<const xml::Element*>& out) {
  if (name_ends_in(element, "item") || name_ends_in(element, "entry")) out.push_back(&element);
  for (const xml::Element& child : element.children) collect_items(child, out);
}

bool is_feed(const CrawlPage& page) {
  const std::string type = vt::text::ascii_lower(page.content_type());
  // This lets through XML of other kinds as well; such a document simply has no items to collect.
  if (type.find("xml") != std::string::npos || type.find("rss") != std::string::npos) return true;
  // Some servers send feeds as HTML or plain text, so the start of the body is looked at too; the
  // root tag must begin within the first 200 bytes.
  const std::string head = page.body.substr(0, 200);
  return head.find("<rss") != std::string::npos || head.find("<feed") != std::string::npos;
}

std::optional<Article> accepted(const std::string& link, std::string_view host,
                                std::optional<std::string> title, std::optional<std::string> date,
                                long long max_age_secs) {
  if (link.empty()) return std::nullopt;
  Article article;
  article.url = canonical(link);
  // Compared after canonical, so the test is made on the address that will be returned.
  if (!same_site(host, netloc_of(article.url))) return std::nullopt;
  // A date that cannot be read counts as unknown, not as a reason to drop the article; its text is
  // still kept in `date`.
  article.ts = date ? parse_date(*date).value_or(0) : 0;
  if (too_old(article.ts, max_age_secs)) return std::nullopt;
  article.title = std::move(title);
  article.date = std::move(date);
  return article;
}

// The first descendant (or the element itself) of a name ending so, in document order.
void walk_entry(const xml::Element& element, std::string& loc, std::optional<std::string>& date,
                bool& publication_met, std::optional<std::string>& title) {
  const std::string text = trimmed(element.text);
  // The first location with text wins, so a later element whose name also ends in "loc", such as
  // an image's address, does not replace the article's.
  if (loc.empty() && name_ends_in(element, "loc")) loc = text;
  if (name_ends_in(element, "publication_date")) {
    // The first publication date replaces a lastmod met earlier and blocks one met later, since
    // lastmod may only tell of an edit.
    if (!publication_met) date = text;
    publication_met = true;
  } else if (name_ends_in(element, "lastmod") && !publication_met && !date) {
    date = text;
  }
  if (!title && name_ends_in(element, "title") && !text.empty()) title = text;
  for (const xml::Element& child : element.children)
    walk_entry(child, loc, date, publication_met, title);
}

std::vector<Article> without_duplicates(std::vector<Article> articles) {
  std::set<std::string> seen;
  std::vector<Article> out;
  for (Article& a : articles)
    if (seen.insert(a.url).second) out.push_back(std::move(a));
  return out;
}

std::string first_segment(const std::string& path) {
  const std::size_t start = path.find_first_not_of('/');
  if (start == std::string::npos) return "";
  // When no slash follows, find gives npos and the oversized count is cut to the end of the text:
  // "/news/a" and "/news" both give "news".
  return path.substr(start, path.find('/', start) - start);
}

}  // namespace

Json article_json(const Article& a) {
  return Json{{"url", a.url},
              {"title", a.title ? Json(*a.title) : Json(nullptr)},
              {"date", a.date ? Json(*a.date) : Json(nullptr)},
              {"ts", a.ts}};
}

std::vector<Article> articles_from_rss(const std::string& url, std::string_view host,
                                       std::size_t cap, long long max_age_secs) {
  std::vector<Article> articles;
  const std::optional<CrawlPage> page = crawl_get(url, 12);
  if (!page || page->status != 200 || page->body.empty() || !is_feed(*page)) return articles;
  const std::optional<xml::Element> root = parse_fetched_xml(page->body);
  if (!root) return articles;
  std::vector<const xml::Element*> items;
  collect_items(*root, items);
  for (const xml::Element* item : items) {
    // The cap counts accepted articles, so items that were dropped do not use it up.
    if (articles.size() >= cap) break;
    std::optional<std::string> date, title;
    // Only direct children are looked at, so a title nested in a media element is not taken for
    // the article's. The first date with text wins, whichever of the three names it has.
    for (const xml::Element& child : item->children) {
      const std::string text = trimmed(child.text);
      if (!date && !text.empty() &&
          (name_ends_in(child, "pubdate") || name_ends_in(child, "published") ||
           name_ends_in(child, "updated")))
        date = text;
      if (!title && !text.empty() && name_ends_in(child, "title")) title = text;
    }
    if (std::optional<Article> a = accepted(item_link(*item), host, title, date, max_age_secs))
      articles.push_back(std::move(*a));
  }
  return articles;
}

void articles_from_news_sitemap(const std::string& url, std::string_view host,
                                std::set<std::string>& seen_maps, std::vector<Article>& out,
                                std::size_t cap, long long max_age_secs) {
  if (out.size() >= cap || seen_maps.count(url) || seen_maps.size() > kMostNewsSitemaps) return;
  // Marked before it is fetched, so an index that lists itself, directly or through another, does
  // not recurse for ever, and a map that failed is not tried again.
  seen_maps.insert(url);
  const std::optional<CrawlPage> page = crawl_get(url, 15);
  if (!page || page->status != 200 || page->body.empty()) return;
  const std::optional<xml::Element> root = parse_fetched_xml(page->body);
  if (!root) return;
  if (name_ends_in(*root, "sitemapindex")) {
    // The date stays text: ISO dates written in the same form sort as strings in the order of
    // time, so "2024-05-02" comes before "2024-05-01" in the falling order below.
    std::vector<std::pair<std::string, std::string>> children;  // lastmod, location
    for (const xml::Element& child : root->children) {
      std::string loc, lastmod;
      for (const xml::Element& part : child.children) {
        if (name_ends_in(part, "loc")) loc = trimmed(part.text);
        if (name_ends_in(part, "lastmod")) lastmod = trimmed(part.text);
      }
      if (!loc.empty()) children.emplace_back(lastmod, loc);
    }
    // Freshest first; children without lastmod ("") sort last.
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [lastmod, loc] : children) {
      // Since the freshest maps are read first, reaching the cap leaves out the older ones.
      if (out.size() >= cap) break;
      articles_from_news_sitemap(loc, host, seen_maps, out, cap, max_age_secs);
    }
    return;
  }
  for (const xml::Element& entry : root->children) {
    if (out.size() >= cap) break;
    if (!name_ends_in(entry, "url")) continue;
    std::string loc;
    std::optional<std::string> date, title;
    bool publication_met = false;
    walk_entry(entry, loc, date, publication_met, title);
    if (std::optional<Article> a = accepted(loc, host, title, date, max_age_secs))
      out.push_back(std::move(*a));
  }
}

std::vector<std::string> advertised_feeds(std::string_view base, std::string_view html) {
  static const TextPattern kLinkTag(R"(<link\b[^>]*>)", true, true);
  static const TextPattern kType(R"(\btype\s*=\s*["']([^"']*)["'])", true, true);
  static const TextPattern kHref(R"(\bhref\s*=\s*["']([^"']*)["'])", true, true);
  std::vector<std::string> feeds;
  // Whole tags are taken first and then searched for type and href separately, so the two
  // attributes may come in either order.
  for (const std::string& tag : kLinkTag.captures(html, 0)) {
    const std::vector<std::string> types = kType.captures(tag);
    if (types.empty() || (types.front() != "application/rss+xml" &&
                          types.front() != "application/atom+xml"))
      continue;
    const std::vector<std::string> hrefs = kHref.captures(tag);
    if (hrefs.empty()) continue;
    // Feed links are often relative, so they are resolved against the page; one that cannot be
    // resolved is skipped.
    const std::optional<std::string> resolved = resolve_against(base, hrefs.front());
    if (!resolved) continue;
    std::string feed = canonical(*resolved);
    if (std::find(feeds.begin(), feeds.end(), feed) == feeds.end()) feeds.push_back(std::move(feed));
  }
  return feeds;
}

// Goes from the deepest folder up to the root, so the guesses nearest to the given page are tried
// first. For "/blog/tech" that is two guesses below "/blog/tech", two below "/blog" and three at
// the root, seven in all; a path of three parts would give nine and loses the last, "/index.xml".
std::vector<std::string> guess_feed_paths(std::string_view base) {
  const std::string root = site_root(base);
  std::string path = path_of(base);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::vector<std::string> guesses;
  auto add = [&](const std::string& place) {
    if (std::find(guesses.begin(), guesses.end(), place) == guesses.end()) guesses.push_back(place);
  };
  while (!path.empty()) {
    add(root + path + "/rss.xml");
    add(root + path + "/feed");
    // Cuts the last part with its slash: "/blog/tech" becomes "/blog", then "", which ends the
    // loop. The path must begin with a slash, as erase throws when none is found.
    path.erase(path.rfind('/'));
  }
  for (const char* place : {"/rss.xml", "/feed", "/index.xml"}) add(root + place);
  if (guesses.size() > kMostGuessedFeeds) guesses.resize(kMostGuessedFeeds);
  return guesses;
}

bool is_news_like(std::string_view path) {
  // The closing group asks for a slash or the end, so "/news" and "/blog/a" match but
  // "/newsletter" does not.
  static const TextPattern kNewsy(
      R"(/(news|blog|article|articles|stories|press|updates|insights|post|posts)(/|$))", true);
  return kNewsy.found_in(path);
}

void sort_newest_first(std::vector<Article>& articles) {
  std::stable_sort(articles.begin(), articles.end(), [](const Article& a, const Article& b) {
    // When just one of the two has no known time, the dated one goes first; articles with equal
    // times keep the order in which they were found.
    if ((a.ts == 0) != (b.ts == 0)) return b.ts == 0;
    return a.ts > b.ts;
  });
}

Json discover_news(std::string_view base_url, std::size_t limit, double max_age_hours) {
  const SiteBase base = norm_base(base_url);
  std::vector<Article> articles;
  // Declared outside the try block, like the articles, so that both survive an exception halfway
  // through.
  Json sources = Json::array();
  try {
    // Hours become whole seconds, rounded down: 1.5 gives 5400. A result of 0 turns the age test
    // off.
    const long long max_age = static_cast<long long>(std::floor(max_age_hours * 3600));
    if (!base.host.empty()) {
      const std::optional<CrawlPage> home = crawl_get(base.url, 15);
      // A home page that does not answer 200 only costs the advertised feeds; the sitemaps are
      // still tried.
      if (home && home->status == 200) {
        for (const std::string& feed : advertised_feeds(base.url, home->text)) {
          std::vector<Article> got = articles_from_rss(feed, base.host, kFeedCap, max_age);
          if (got.empty()) continue;
          // This counts what the feed gave before the section filter and the removal of
          // duplicates, so the counts of the sources can add up to more than the final count.
          sources.push_back({{"type", "rss"}, {"url", feed}, {"count", got.size()}});
          articles.insert(articles.end(), got.begin(), got.end());
        }
      }
      std::vector<std::string> news_maps;
      for (std::string& map : sitemap_urls_from_robots(base.url))
        if (vt::text::ascii_lower(map).find("news") != std::string::npos)
          news_maps.push_back(std::move(map));
      if (!news_maps.empty()) {
        // Shared by all the maps, so a child listed by two of them is fetched once.
        std::set<std::string> seen_maps;
        std::vector<Article> mapped;
        for (const std::string& map : news_maps) {
          if (mapped.size() >= limit * 4) break;
          // Collects up to four times the limit, because the steps that follow can remove
          // articles.
          articles_from_news_sitemap(map, base.host, seen_maps, mapped, limit * 4, max_age);
        }
        if (!mapped.empty()) {
          sources.push_back({{"type", "news_sitemap"}, {"count", mapped.size()}});
          articles.insert(articles.end(), mapped.begin(), mapped.end());
        }
      }
      const std::string path = path_of(base.url);
      if (articles.empty() && is_news_like(path)) {
        for (const std::string& feed : guess_feed_paths(base.url)) {
          std::vector<Article> got = articles_from_rss(feed, base.host, kFeedCap, max_age);
          if (!got.empty()) {
            sources.push_back({{"type", "rss"}, {"url", feed}, {"count", got.size()}});
            articles.insert(articles.end(), got.begin(), got.end());
          }
          if (articles.size() > limit) break;
        }
      }
      if (const std::string segment = first_segment(path); !segment.empty()) {
        // With slashes on both sides, "/news/a" and "/en/news/a" belong to the section "news", but
        // "/newsroom/a" does not.
        const std::string mark = "/" + segment + "/";
        auto in_section = [&](const Article& a) {
          return path_of(a.url).find(mark) != std::string::npos;
        };
        // The filter applies only if something matches; a site that keeps its articles under other
        // paths would otherwise end up with none.
        if (std::any_of(articles.begin(), articles.end(), in_section)) {
          std::vector<Article> kept;
          for (Article& a : articles)
            if (in_section(a)) kept.push_back(std::move(a));
          articles = std::move(kept);
        }
      }
    }
  } catch (const std::exception&) {
    // what was gathered so far stands
  }
  // The first copy of an address is kept, so an advertised feed's title and date win over those of
  // a sitemap.
  articles = without_duplicates(std::move(articles));
  sort_newest_first(articles);
  if (articles.size() > limit) articles.resize(limit);
  Json list = Json::array();
  for (const Article& a : articles) list.push_back(article_json(a));
  const bool ok = !articles.empty();
  return Json{{"ok", ok},
              {"base", base.url},
              {"host", base.host},
              {"count", articles.size()},
              {"articles", std::move(list)},
              {"sources", std::move(sources)},
              {"error", ok ? Json(nullptr) : Json("no_feeds_or_news_sitemap")}};
}

}  // namespace vt::track
