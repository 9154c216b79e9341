#pragma once
// A site's newest articles with their dates: the feeds its home page announces, the news
// sitemaps its robots.txt names, and for news-like addresses a few usual feed places.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::track {

struct Article {
  std::string url;                   // canonical
  std::optional<std::string> title;  // none when the feed gives none
  std::optional<std::string> date;   // the date text as written
  long long ts = 0;                  // seconds since 1970 of the date; 0 when unknown
};
Json article_json(const Article& article);

// {ok, base, host, count, articles (newest first), sources, error: null or
// "no_feeds_or_news_sitemap"}. Never throws.
Json discover_news(std::string_view base_url, std::size_t limit = 150, double max_age_hours = 72);

// The items or entries of an RSS or Atom feed on `host`'s site, at most `cap`, none older than
// `max_age_secs` (0: any age).
std::vector<Article> articles_from_rss(const std::string& url, std::string_view host,
                                       std::size_t cap = 120, long long max_age_secs = 0);

// The entries of a news sitemap (an index read freshest child first) into `out`.
void articles_from_news_sitemap(const std::string& url, std::string_view host,
                                std::set<std::string>& seen_maps, std::vector<Article>& out,
                                std::size_t cap, long long max_age_secs = 0);

// The RSS and Atom feeds a page announces in its link tags, canonical, page order.
std::vector<std::string> advertised_feeds(std::string_view base, std::string_view html);

// At most 8 usual feed places for the base's path and its ancestors, then the site's root.
std::vector<std::string> guess_feed_paths(std::string_view base);

// True when the path holds "/news", "/blog", "/article(s)", "/stories", "/press", "/updates",
// "/insights" or "/post(s)" followed by "/" or its end, in any letter case.
bool is_news_like(std::string_view path);

// Stable: newest first, undated (ts 0) last.
void sort_newest_first(std::vector<Article>& articles);

}  // namespace vt::track
