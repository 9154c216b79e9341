// Site discovery against a fake site inside the network sandbox: articles from its feed, PDF
// links from its first pages and its crawled pages, filtered by the fetch rules and robots.txt.
#include "track/site_discovery.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "track/feed_times.hpp"
#include "track/fetch_rules.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

using test::FakeReply;

// Dates are counted back from now, so a post is just as old whenever the test runs.
std::string rss_date(double days) { return utc_text(days_ago(days), kRssDate); }

FakeReply html(const std::string& body) { return FakeReply::typed(200, body, "text/html"); }

class SiteDiscovery : public SandboxWeb {
 protected:
  // Serves the whole site with the given robots.txt. The pages are the same in each test, so a
  // different result can only come from the robots rules.
  void serve_site(const std::string& robots) {
    auto& site = *site_a_tls_;
    site.on("GET", "/robots.txt", FakeReply::typed(200, robots, "text/plain"));
    // The links cover the cases to tell apart: a relative path, an upper-case .PDF with a query,
    // single quotes, a foreign host that must be dropped and the www host that must be kept.
    site.on("GET", "/",
            html("<html><head><link rel=\"alternate\" type=\"application/rss+xml\" "
                 "href=\"/feed.xml\"></head><body><a href=\"/about\">About</a>"
                 "<a href=\"/blog/post-one\">P1</a><a href='/private/x'>x</a>"
                 "<a href=\"/files/annual_report-2024.pdf\">r</a>"
                 "<a href=\"docs/guide.PDF?v=2\">g</a><a href=\"https://other.example/x.pdf\">o</a>"
                 "<a href=\"https://www.site-a.example/w.pdf\">w</a></body></html>"));
    // The team page is linked only from here, so finding it takes a second step of crawling. The
    // report link repeats one from the home page and must not be listed twice.
    site.on("GET", "/about", html("<a href=\"/about/team_members\">team</a>"
                                  "<a href=\"/files/annual_report-2024.pdf\">again</a>"));
    site.on("GET", "/about/team_members", html("<p>The team</p>"));
    site.on("GET", "/blog/post-one", html("<p>One</p>"));
    // The page really answers, so its absence from the list is due to robots.txt and not to a
    // failed fetch.
    site.on("GET", "/private/x", html("<p>Private</p>"));
    // One time value feeds both the feed entry and day_of_post_one_. Reading the clock twice could
    // give two different days around midnight.
    const std::time_t post_one = days_ago(3);
    // The entries are out of date order on purpose. Expected are post two (1 day old), post one (3
    // days), then the undated one; the foreign link and the 90-day-old post drop out, and
    // utm_source is removed from the address.
    const std::string feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Blog</title>"
        "<item><title>Post one</title><link>https://site-a.example/blog/post-one</link><pubDate>" +
        utc_text(post_one, kRssDate) +
        "</pubDate></item><item><title>Elsewhere</title><link>https://other.example/x</link>"
        "<pubDate>" + rss_date(1) + "</pubDate></item>"
        "<item><title>Old</title><link>https://site-a.example/blog/old</link><pubDate>" +
        rss_date(90) + "</pubDate></item>"
        "<item><link>https://site-a.example/blog/undated</link></item>"
        "<item><title>Post two</title><link>https://site-a.example/blog/post-two?utm_source=rss"
        "</link><pubDate>" + rss_date(1) + "</pubDate></item></channel></rss>";
    site.on("GET", "/feed.xml", FakeReply::typed(200, feed, "application/rss+xml"));
    day_of_post_one_ = utc_text(post_one, kDay);
  }
  std::string day_of_post_one_;
};

TEST_F(SiteDiscovery, ListsArticlesThenPdfsThenPagesOnce) {
  serve_site("User-agent: *\nDisallow: /private\n");
  // The address has blanks around it and no scheme; it must be trimmed and taken as https.
  const ViewAnswer answer = track_discover(Json{{"url", "  site-a.example "}});
  ASSERT_EQ(answer.status, 200) << answer.body.dump(2);
  const Json& body = answer.body;
  ASSERT_EQ(body["ok"], true) << body.dump(2);
  EXPECT_EQ(body["base"], "https://site-a.example");
  EXPECT_EQ(body["host"], "site-a.example");
  struct Expected {
    const char* url;
    const char* title;
    const char* kind;
  };
  // Articles come newest first, then PDFs, then pages. Post one is also linked from the home page
  // but appears only as an article. PDF titles come from the file name: annual_report-2024.pdf
  // gives "annual report 2024". A feed entry without a title shows its address.
  const Expected expected[] = {
      {"https://site-a.example/blog/post-two", "Post two", "article"},
      {"https://site-a.example/blog/post-one", "Post one", "article"},
      {"https://site-a.example/blog/undated", "https://site-a.example/blog/undated", "article"},
      {"https://site-a.example/files/annual_report-2024.pdf", "annual report 2024", "pdf"},
      {"https://site-a.example/docs/guide.PDF?v=2", "guide", "pdf"},
      {"https://www.site-a.example/w.pdf", "w", "pdf"},
      {"https://site-a.example/", "Home page", "page"},
      {"https://site-a.example/about", "about", "page"},
      {"https://site-a.example/about/team_members", "about team members", "page"},
  };
  const Json& items = body["items"];
  // Stops on a wrong size, since the loop uses the same index for both lists and would run past
  // the end of expected.
  ASSERT_EQ(items.size(), std::size(expected)) << items.dump(2);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]["url"], expected[i].url);
    EXPECT_EQ(items[i]["title"], expected[i].title);
    EXPECT_EQ(items[i]["kind"], expected[i].kind);
  }
  EXPECT_EQ(items[1]["date"], day_of_post_one_);
  EXPECT_EQ(items[2]["date"], "");
  EXPECT_EQ(items[3]["date"], "");
  EXPECT_EQ(body["counts"], (Json{{"article", 3}, {"pdf", 3}, {"page", 3}}));
  expect_traps_untouched();
}

// The site has plenty to offer, but robots.txt refuses every path. That is a normal outcome with
// status 200 and ok false, unlike the 400 for a bad address.
TEST_F(SiteDiscovery, NothingCollectableWhenRobotsRefuseAll) {
  serve_site("User-agent: *\nDisallow: /\n");
  const ViewAnswer answer = track_discover(Json{{"url", "https://site-a.example/"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, (Json{{"ok", false}, {"error", kNothingCollectable}}));
}

TEST_F(SiteDiscovery, RefusedAddressesAnswer400WithTheReason) {
  struct Case {
    Json body;
    const char* reason;
  };
  // A missing, blank or null url and a scheme without a host all count as no address. The other
  // two are complete addresses, refused for where they lead: a host that isn't public and port
  // 8443.
  const Case cases[] = {
      {Json::object(), kNeedsFullAddress},
      {Json{{"url", "   "}}, kNeedsFullAddress},
      {Json{{"url", nullptr}}, kNeedsFullAddress},
      {Json{{"url", "lan.example"}}, kNotPublic},
      {Json{{"url", "https://site-a.example:8443/"}}, kOddPort},
      {Json{{"url", "https://"}}, kNeedsFullAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const ViewAnswer answer = track_discover(c.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, (Json{{"ok", false}, {"error", c.reason}}));
  }
  expect_traps_untouched();
}

TEST_F(SiteDiscovery, AnUnreachableSiteFindsNothing) {
  // site-b.example has no server on 443: every fetch fails.
  const ViewAnswer answer = track_discover(Json{{"url", "site-b.example"}});
  // The address itself is acceptable, so failed fetches must not turn into a 400 or a server
  // error.
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["ok"], false);
}

}  // namespace
}  // namespace vt::track
