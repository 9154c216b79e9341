// Route validation and newest-article discovery against fake sites inside the network sandbox:
// liveness probes (HEAD, the GET fallback, retries, redirects), feeds with dates relative to
// now, Atom entries with several links, news sitemaps and guessed feed places.
#include "track/news_discovery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "track/feed_dates.hpp"
#include "track/feed_times.hpp"
#include "track/route_check.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

using test::FakeReply;
using test::FakeRequest;

// Status is fixed at 200. Routes that need another status or content type call FakeReply::typed
// themselves.
FakeReply html(const std::string& body) { return FakeReply::typed(200, body, "text/html"); }
FakeReply xml(const std::string& body) { return FakeReply::typed(200, body, "application/xml"); }

// Dates are written relative to the current time, because a fixed date would sooner or later fall
// out of the seven-day window used below. Fractions work too: 0.5 is twelve hours ago.
std::string rfc_days_ago(double days) { return utc_text(days_ago(days), kRssDate); }
std::string iso_days_ago(double days) { return utc_text(days_ago(days), kIsoDate); }

// Keeps the order in which discovery returned the articles, so comparing two lists checks the
// sorting as well as the selection.
std::vector<std::string> urls_of(const Json& news) {
  std::vector<std::string> urls;
  for (const Json& a : news["articles"]) urls.push_back(a["url"]);
  return urls;
}

class NewsSandbox : public SandboxWeb {
 protected:
  // The same answer to HEAD and GET.
  void both(const std::string& path, const FakeReply& reply) {
    // A probe may move from HEAD to GET, so a route that must count as dead has to give the same
    // bad answer to both methods.
    site_a_->on("HEAD", path, reply);
    site_a_->on("GET", path, reply);
  }
};

TEST_F(NewsSandbox, OnlyRoutesAnswering200OnTheirOwnSiteAreLive) {
  // One fake site serves both host names, so the handler looks at the Host header. The bare host
  // is sent to the www host, which then answers 200. Without that test the redirect would lead
  // back to itself. The route counts as live because the www name belongs to the same site.
  site_a_->on("HEAD", "/www", [](const FakeRequest& r) {
    return r.header("Host") == "site-a.example" ? FakeReply::redirect("http://www.site-a.example/www")
                                                : html("");
  });
  // The redirect ends in a 200, but on a foreign host, so a good final status is not enough to
  // make this route live.
  both("/to-signin", FakeReply::redirect("http://other.example/login"));
  other_->on("HEAD", "/login", html(""));
  // HEAD is refused with 405 while GET works, so this route can be found live only through the GET
  // fallback.
  site_a_->on("HEAD", "/head405", FakeReply::typed(405, "", "text/plain"));
  site_a_->on("GET", "/head405", html("<p>fine</p>"));
  // One counter serves both handlers, so it counts requests of either method. The lambdas hold it
  // by shared pointer, and it is atomic because handlers may run on a thread other than the
  // test's.
  auto flaky_asked = std::make_shared<std::atomic<int>>(0);
  site_a_->on("HEAD", "/flaky", [flaky_asked](const FakeRequest&) {
    return ++*flaky_asked <= 2 ? FakeReply::typed(503, "", "text/plain") : html("");
  });
  // The same rule as for HEAD: whichever method comes, requests one and two get 503 and the third
  // gets 200.
  site_a_->on("GET", "/flaky", [flaky_asked](const FakeRequest&) {
    return ++*flaky_asked <= 2 ? FakeReply::typed(503, "", "text/plain") : html("");
  });
  both("/gone", FakeReply::typed(404, "", "text/html"));
  // A route that redirects to lan.example must be missing from the live list.
  both("/lan", FakeReply::redirect("http://lan.example/page"));
  both("/fine", html(""));
  // This route redirects to itself and never answers 200, so the probe has to give up on its own.
  // Without a bound on redirects the test would not end.
  both("/loop", FakeReply::redirect("/loop"));

  // Live and dead routes are mixed on purpose. The expected list keeps the order of the input and
  // the addresses as they were given, so /www appears without the www host it was redirected to.
  const std::vector<std::string> routes = {
      "http://site-a.example/gone",      "http://site-a.example/www",
      "http://site-a.example/to-signin", "http://site-a.example/head405",
      "http://site-a.example/flaky",     "http://site-a.example/lan",
      "http://site-a.example/loop",      "http://site-a.example/fine"};
  const std::vector<std::string> live = {"http://site-a.example/www", "http://site-a.example/head405",
                                         "http://site-a.example/flaky", "http://site-a.example/fine"};
  EXPECT_EQ(validate_routes(routes), live);
  EXPECT_EQ(*flaky_asked, 3);  // HEAD 503, GET 503; after the pause HEAD 200
  // The live list above already proves that a GET for /head405 was made, since its HEAD gives 405.
  // The loop checks that this fallback request carries the agent name too.
  for (const FakeRequest& r : site_a_->requests())
    if (r.path == "/head405" && r.method == "GET") EXPECT_EQ(r.header("User-Agent"), "Quorvel/1.0 (+train-url)");
  EXPECT_TRUE(validate_routes({}).empty());
  expect_traps_untouched();
}

TEST_F(NewsSandbox, FeedsGiveTheNewestArticlesOfTheSite) {
  // The home page announces three feeds. The third answers with ordinary HTML, so it must add no
  // articles and no entry to the sources.
  site_a_->on("GET", "/", html("<link rel=alternate type=\"application/rss+xml\" href=\"/rss\">"
                               "<link rel=alternate type=\"application/atom+xml\" href=\"/atom\">"
                               "<link rel=alternate type=\"application/rss+xml\" href=\"/empty\">"));
  // Kept in a variable because the article's date is later compared with the exact text that was
  // served.
  const std::string same_instant_rfc = rfc_days_ago(2);
  const std::string same_instant_iso = iso_days_ago(2);
  // Six items, of which three survive a window of 168 hours. Stale is 240 hours old, one item
  // points to another host and one has no link. The item with an unreadable date stays, since its
  // age cannot be judged.
  site_a_->on("GET", "/rss", FakeReply::typed(200,
      "<rss><channel><item><title>Fresh</title><link>http://site-a.example/a/fresh</link>"
      "<pubDate>" + rfc_days_ago(0.5) + "</pubDate></item>"
      "<item><title>Rss twin</title><link>http://site-a.example/a/rss-twin</link>"
      "<pubDate>" + same_instant_rfc + "</pubDate></item>"
      "<item><title>Stale</title><link>http://site-a.example/a/stale</link>"
      "<pubDate>" + rfc_days_ago(10) + "</pubDate></item>"
      "<item><title>Someone else</title><link>http://other.example/a/x</link>"
      "<pubDate>" + rfc_days_ago(1) + "</pubDate></item>"
      "<item><title>When?</title><link>http://site-a.example/a/when</link>"
      "<pubDate>some day soon</pubDate></item>"
      "<item><title>No link</title></item></channel></rss>", "text/xml"));
  // In the first entry the alternate link must win although a replies link stands before it, and
  // the published date must win over the updated one, which at 0.1 days would put the entry first.
  // The second entry has a link without rel, which counts as the article's address, and falls back
  // to its updated date.
  site_a_->on("GET", "/atom", FakeReply::typed(200,
      "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
      "<entry><title>Atom twin</title>"
      "<link rel=\"replies\" href=\"http://site-a.example/a/atom-twin/comments\"/>"
      "<link rel=\"alternate\" type=\"text/html\" href=\"http://site-a.example/a/atom-twin\"/>"
      "<link rel=\"edit\" href=\"http://site-a.example/api/entries/7\"/>"
      "<published>" + same_instant_iso + "</published><updated>" + iso_days_ago(0.1) + "</updated></entry>"
      "<entry><title>Plain link</title><link href=\"http://site-a.example/a/plain\"/>"
      "<link rel=\"replies\" href=\"http://site-a.example/a/plain/feed\"/>"
      "<updated>" + iso_days_ago(3) + "</updated></entry></feed>", "application/atom+xml"));
  site_a_->on("GET", "/empty", html("<p>not a feed</p>"));

  // The arguments after the address are the largest number of articles and the window in hours,
  // here seven days.
  const Json news = discover_news("http://site-a.example/", 150, 24 * 7);
  ASSERT_EQ(news["ok"], true) << news.dump(2);
  // Ages run 0.5, 2, 2 and 3 days, then the undated article. The two twins share an instant and
  // keep the order of their feeds, RSS before Atom.
  const std::vector<std::string> expected = {
      "http://site-a.example/a/fresh", "http://site-a.example/a/rss-twin",
      "http://site-a.example/a/atom-twin", "http://site-a.example/a/plain",
      "http://site-a.example/a/when"};
  EXPECT_EQ(urls_of(news), expected) << news.dump(2);
  const Json& articles = news["articles"];
  EXPECT_EQ(articles[1]["ts"], articles[2]["ts"]);  // one instant, written two ways
  EXPECT_EQ(articles[1]["date"], same_instant_rfc);
  // A timestamp of 0 marks a date that could not be read. The feed's own text is still passed on.
  EXPECT_EQ(articles[4]["ts"], 0);
  EXPECT_EQ(articles[4]["date"], "some day soon");
  // The count is what remains of a feed after filtering, not what it offered: the RSS feed has six
  // items and reports three. The two counts add up to the five articles.
  EXPECT_EQ(news["sources"], (Json::array({{{"type", "rss"}, {"url", "http://site-a.example/rss"}, {"count", 3}},
                                           {{"type", "rss"}, {"url", "http://site-a.example/atom"}, {"count", 2}}})));
  EXPECT_EQ(news["count"], 5);
  EXPECT_TRUE(news["error"].is_null());

  // The limit keeps the first two of the same newest-first list.
  const Json limited = discover_news("http://site-a.example/", 2, 24 * 7);
  EXPECT_EQ(urls_of(limited), (std::vector<std::string>{expected[0], expected[1]}));
  // A window of 0 lifts the age limit, so the ten-day-old article joins the five. The foreign item
  // and the one without a link stay out.
  const Json any_age = discover_news("http://site-a.example/", 150, 0);
  EXPECT_EQ(any_age["count"], 6);  // the stale one too
}

TEST_F(NewsSandbox, NewsSitemapsAreReadFreshestChildFirst) {
  // The second Sitemap line is indented, in capitals and has extra spaces before its value, and
  // must still be read.
  site_a_->on("GET", "/robots.txt", FakeReply::typed(200,
      "User-agent: *\nSitemap: http://site-a.example/sitemap.xml\n"
      "  SITEMAP:   http://site-a.example/news-index.xml\n", "text/plain"));
  // The children are listed as old, undated, new, which differs from the expected fetch order, so
  // reading them as listed would fail the test.
  site_a_->on("GET", "/news-index.xml", xml(
      "<sitemapindex><sitemap><loc>http://site-a.example/n/old.xml</loc><lastmod>2024-01-01</lastmod></sitemap>"
      "<sitemap><loc>http://site-a.example/n/undated.xml</loc></sitemap>"
      "<sitemap><loc>http://site-a.example/n/new.xml</loc><lastmod>2025-03-01</lastmod></sitemap>"
      "</sitemapindex>"));
  // The date tags go in as given, so an entry can carry a lastmod, a whole news block or no date
  // at all.
  auto entry = [](const std::string& path, const std::string& date_tags) {
    return "<url><loc>http://site-a.example" + path + "</loc>" + date_tags + "</url>";
  };
  // Story b has a lastmod of nine days and a publication date of one day. It must come first,
  // which shows that the publication date wins. By its lastmod it would land behind story a, which
  // is three days old.
  site_a_->on("GET", "/n/new.xml", xml(
      "<urlset xmlns:news=\"http://www.google.com/schemas/sitemap-news/0.9\">" +
      entry("/story/b", "<lastmod>" + iso_days_ago(9) + "</lastmod><news:news><news:publication_date>" +
                            iso_days_ago(1) + "</news:publication_date><news:title>B</news:title></news:news>") +
      entry("/story/c", "<lastmod>" + iso_days_ago(2) + "</lastmod>") + "</urlset>"));
  site_a_->on("GET", "/n/old.xml", xml("<urlset>" + entry("/story/a", "<lastmod>" + iso_days_ago(3) + "</lastmod>") + "</urlset>"));
  site_a_->on("GET", "/n/undated.xml", xml("<urlset>" + entry("/story/d", "") + "</urlset>"));

  const Json news = discover_news("http://site-a.example", 150, 0);
  EXPECT_EQ(urls_of(news), (std::vector<std::string>{"http://site-a.example/story/b", "http://site-a.example/story/c",
                                                     "http://site-a.example/story/a", "http://site-a.example/story/d"}));
  EXPECT_EQ(news["articles"][0]["title"], "B");
  EXPECT_TRUE(news["articles"][1]["title"].is_null());
  // The sitemaps share a single source entry without an address. Its count of 4 is two stories
  // from new.xml and one from each of the other two.
  EXPECT_EQ(news["sources"], (Json::array({{{"type", "news_sitemap"}, {"count", 4}}})));
  // The filter leaves robots.txt and the index out, so the list shows just the order in which the
  // children were fetched: by lastmod, newest first, then the undated one.
  std::vector<std::string> asked;
  for (const FakeRequest& r : site_a_->requests())
    if (r.path.rfind("/n/", 0) == 0) asked.push_back(r.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"/n/new.xml", "/n/old.xml", "/n/undated.xml"}));
  EXPECT_EQ(site_a_->count("/sitemap.xml"), 0u);  // not a news sitemap
}

TEST_F(NewsSandbox, ASectionKeepsItsOwnArticlesAndGuessesFeedsOnlyWhenNewsLike) {
  // The link has no rel and the feed lies outside /blog, yet it is read. The section rule applies
  // to the articles, not to the feed: /shop/two is dropped, while the www host is accepted and the
  // closing slash of its address is removed.
  site_a_->on("GET", "/blog", html("<link type=\"application/rss+xml\" href=\"/all.rss\">"));
  site_a_->on("GET", "/all.rss", FakeReply::typed(200,
      "<rss><channel><item><link>http://site-a.example/blog/one</link></item>"
      "<item><link>http://site-a.example/shop/two</link></item>"
      "<item><link>http://www.site-a.example/blog/three/</link></item></channel></rss>", "application/rss+xml"));
  EXPECT_EQ(urls_of(discover_news("http://site-a.example/blog", 150, 0)),
            (std::vector<std::string>{"http://site-a.example/blog/one", "http://www.site-a.example/blog/three"}));

  // No feed is announced for /news, so this one is found by guessing. It is served as text/html
  // and must still be taken for a feed by its content.
  site_a_->on("GET", "/news/feed", FakeReply::typed(200,
      "<rss><channel><item><link>http://site-a.example/news/guessed</link></item></channel></rss>", "text/html"));
  const Json guessed = discover_news("http://site-a.example/news", 150, 0);
  EXPECT_EQ(urls_of(guessed), (std::vector<std::string>{"http://site-a.example/news/guessed"}));
  // In a directory rss.xml is tried before feed, so this request came first and found nothing.
  EXPECT_EQ(site_a_->count("/news/rss.xml"), 1u);

  // The path is not news-like, so no places are guessed. The failed result still names the base
  // and the host.
  const Json about = discover_news("http://site-a.example/about", 150, 0);
  EXPECT_EQ(about["ok"], false);
  EXPECT_EQ(about["error"], "no_feeds_or_news_sitemap");
  EXPECT_EQ(about["base"], "http://site-a.example/about");
  EXPECT_EQ(about["host"], "site-a.example");
  EXPECT_EQ(site_a_->count("/about/rss.xml"), 0u);
  EXPECT_EQ(site_a_->count("/index.xml"), 1u);  // only by the /news discovery
  expect_traps_untouched();
}

}  // namespace
}  // namespace vt::track
