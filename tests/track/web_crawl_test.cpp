// The site crawler against fake sites inside the network sandbox: sitemaps (an index of 60
// children, gzip, broken and entity-bomb documents), the link crawl and its thresholds, section
// discovery, sign-in walls, and misbehaving routes.
#include "track/web_crawl.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/gzip_data.hpp"
#include "track/crawl_fetch.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

using test::FakeReply;
using test::FakeRequest;
using test::gzip;

// The spaces around each address are deliberate: the tests expect routes without them, so the
// sitemap reader has to trim.
std::string urlset(const std::vector<std::string>& locs) {
  std::string xml =
      "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (const std::string& loc : locs) xml += "<url><loc> " + loc + " </loc></url>";
  return xml + "</urlset>";
}

// The end is exclusive: from 0 to 12 gives the twelve addresses ending in 0 to 11.
std::vector<std::string> pages(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

FakeReply html(const std::string& body) { return FakeReply::typed(200, body, "text/html"); }
FakeReply xml(const std::string& body) { return FakeReply::typed(200, body, "application/xml"); }

// A result without routes gives an empty list, so a failed discovery shows up in the size checks
// instead of throwing.
std::vector<std::string> routes_of(const Json& result) {
  return result.value("routes", Json::array()).get<std::vector<std::string>>();
}

// Adds up requests over all paths with this start, which a count of one exact path cannot do.
std::size_t requests_under(const test::FakeHttpServer& site, const std::string& start) {
  std::size_t n = 0;
  for (const FakeRequest& r : site.requests()) n += r.path.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

using WebCrawl = SandboxWeb;

TEST_F(WebCrawl, ASitemapIndexOfSixtyChildrenReadsAtMostFiftyOneDocuments) {
  std::string index = "<?xml version=\"1.0\"?><sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (int i = 0; i < 60; ++i) {
    const std::string child = i == 0 ? "/maps/0.xml.gz" : "/maps/" + std::to_string(i) + ".xml";
    index += "<sitemap><loc>http://site-a.example" + child + "</loc></sitemap>";
    // Child 0 is served compressed; its page turning up in the routes shows that it was unpacked.
    if (i == 0) {
      site_a_->on("GET", child, FakeReply::typed(200, gzip(urlset({"http://site-a.example/p/0"})),
                                                 "application/x-gzip"));
    } else if (i == 1) {
      // The closing tags are missing. The broken document still counts as one read but adds no
      // route, so /p/1 is absent below.
      site_a_->on("GET", child, xml("<urlset><url><loc>http://site-a.example/p/1</loc>"));
    } else {
      // Besides its own page, each remaining child names a page on another host and an image, and
      // neither may become a route.
      site_a_->on("GET", child, xml(urlset({"http://site-a.example/p/" + std::to_string(i),
                                            "http://other.example/elsewhere",
                                            "http://site-a.example/p/" + std::to_string(i) + ".png"})));
    }
  }
  site_a_->on("GET", "/sitemap.xml", xml(index + "</sitemapindex>"));
  site_a_->on("GET", "/", html("<a href=\"/never-crawled\">x</a>"));

  const Json result = discover_routes("http://site-a.example/", 400, false);
  ASSERT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["source"], "sitemap");
  // The index and children 0 to 49 make 51. Children 50 to 59 would answer as well, so it is the
  // limit that stops the reading.
  EXPECT_EQ(requests_under(*site_a_, "/maps/") + site_a_->count("/sitemap.xml"), 51u);
  const std::vector<std::string> routes = routes_of(result);
  ASSERT_EQ(routes.size(), 50u);  // the base, the gzipped child's page, children 2 to 49
  EXPECT_EQ(routes[0], "http://site-a.example/");
  EXPECT_EQ(routes[1], "http://site-a.example/p/0");
  EXPECT_EQ(routes[2], "http://site-a.example/p/2");
  EXPECT_EQ(routes.back(), "http://site-a.example/p/49");
  // The sitemap gave enough routes, so the link on the home page must not be followed.
  EXPECT_EQ(site_a_->count("/never-crawled"), 0u);
  EXPECT_EQ(result["count"], 50);
  EXPECT_EQ(result["total"], 50);
  EXPECT_EQ(result["truncated"], false);
  EXPECT_EQ(result["checked"], false);
  EXPECT_EQ(result["scope_path"], "");
  EXPECT_TRUE(result["error"].is_null());
  expect_traps_untouched();
}

TEST_F(WebCrawl, AnEntityBombSitemapIsReadWithoutExpansion) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  // Each level repeats the one before ten times. With ten copies in lol1, lol9 would stand for a
  // thousand million copies of "lol", about 3 GB of text if expanded.
  for (int i = 2; i <= 9; ++i) {
    const std::string prev = "&lol" + std::to_string(i - 1) + ";";
    std::string value;
    for (int k = 0; k < 10; ++k) value += prev;
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"" + value + "\">";
  }
  bomb += "]><urlset><url><loc>http://site-a.example/&lol9;</loc></url></urlset>";
  site_a_->on("GET", "/sitemap.xml", xml(bomb));
  // A good sitemap at the second address shows that discovery goes on after the bomb: its 30 pages
  // and the base make 31.
  site_a_->on("GET", "/sitemap_index.xml", xml(urlset(pages("http://site-a.example/ok/", 0, 30))));
  const Json result = discover_routes("http://site-a.example", 400, false);
  const std::vector<std::string> routes = routes_of(result);
  ASSERT_EQ(routes.size(), 31u) << result.dump();
  // Neither the expanded text nor the bare entity name may end up in an address.
  for (const std::string& r : routes) EXPECT_EQ(r.find("lol"), std::string::npos);
}

TEST_F(WebCrawl, FewSitemapRoutesAreToppedUpByTheLinkCrawl) {
  struct Case {
    int sitemap_pages;
    const char* source;
    std::size_t routes;
  };
  // With 30 pages the base makes 31 and no crawl follows. With 10, the base, the pages and the
  // three linked levels make 14, as /s/0 is already known. With none, the crawl lists the base,
  // /d1, /s/0 and the two deeper pages, 5 in all.
  for (const Case c : {Case{30, "sitemap", 31}, Case{10, "sitemap+crawl", 14}, Case{0, "crawl", 5}}) {
    SCOPED_TRACE(c.sitemap_pages);
    // The fixture's server has to let go of the address and port before another one can take them.
    site_a_.reset();  // a fresh site of its own for each case
    // The call is qualified because the plain name already means the new variable inside its own
    // initialiser.
    auto site = SandboxWeb::site(test::sandbox::kSiteA, 80);
    if (c.sitemap_pages > 0)
      site->on("GET", "/sitemap.xml", xml(urlset(pages("http://site-a.example/s/", 0, c.sitemap_pages))));
    // Depth 0 links to depth 1, which links to depth 2, which links to a page at depth 3 that is
    // listed but never fetched.
    site->on("GET", "/", html("<a href=\"/d1\">1</a><a href=\"/s/0\">known</a>"));
    site->on("GET", "/d1", html("<a href=\"/d1/d2\">2</a>"));
    site->on("GET", "/d1/d2", html("<a href='/d1/d2/d3'>3</a>"));
    // Served although it should not be asked for, so a crawl that went too deep would show in the
    // request count and in an extra route.
    site->on("GET", "/d1/d2/d3", html("<a href='/d1/d2/d3/d4'>4</a>"));
    const Json result = discover_routes("http://site-a.example", 400, false);
    EXPECT_EQ(result["source"], c.source);
    const std::vector<std::string> routes = routes_of(result);
    EXPECT_EQ(routes.size(), c.routes) << result.dump();
    // Only the cases under 25 pages are expected to crawl; the other must leave /d1 unrequested.
    if (c.sitemap_pages < 25) {
      EXPECT_EQ(routes.back(), "http://site-a.example/d1/d2/d3");
      EXPECT_EQ(site->count("/d1/d2/d3"), 0u);
    } else {
      EXPECT_EQ(site->count("/d1"), 0u);
    }
    site.reset();
  }
}

TEST_F(WebCrawl, TheBareDomainRedirectingToWwwIsOneSite) {
  // One server plays both hosts and tells them apart by the Host header: the bare name redirects,
  // and any other gets the page.
  site_a_->on("GET", "/", [](const FakeRequest& r) {
    if (r.header("Host") == "site-a.example") return FakeReply::redirect("http://www.site-a.example/");
    return html("<a href=\"http://site-a.example/bare\">b</a><a href=\"/www\">w</a>"
                "<a href=\"http://wiki.site-a.example/x\">other host</a>");
  });
  // Typed without a scheme: asked over https first, then followed to the www host.
  site_a_tls_->on("GET", "/", FakeReply::redirect("http://site-a.example/"));
  const Json followed = discover_routes("site-a.example", 400, false);
  ASSERT_EQ(followed["ok"], true) << followed.dump();
  EXPECT_EQ(followed["host"], "www.site-a.example");
  EXPECT_EQ(followed["base"], "http://www.site-a.example/");
  // The link to the bare domain stays as written and the relative one takes the www host, while
  // the wiki host counts as another site.
  const std::vector<std::string> expected = {"http://www.site-a.example/",
                                             "http://site-a.example/bare",
                                             "http://www.site-a.example/www"};
  EXPECT_EQ(routes_of(followed), expected);
  EXPECT_EQ(site_a_tls_->count("/"), 1u);
}

TEST_F(WebCrawl, ASectionIsDiscoveredFromItsSitemapOrCrawledInside) {
  site_a_->on("GET", "/sitemap.xml",
              xml(urlset(pages("http://site-a.example/docs/p", 0, 12)) + ""));
  site_a_->on("GET", "/docs", html("<a href=\"/docs/linked\">l</a>"));
  // The final slash is dropped from the scope, and the section's own address is not added to the
  // routes when its sitemap pages suffice.
  const Json mapped = discover_routes("http://site-a.example/docs/", 400, false);
  EXPECT_EQ(mapped["source"], "hierarchy");
  EXPECT_EQ(mapped["scope_path"], "/docs");
  EXPECT_EQ(routes_of(mapped), pages("http://site-a.example/docs/p", 0, 12));
  EXPECT_EQ(site_a_->count("/docs/linked"), 0u);
  EXPECT_EQ(site_a_->count("/docs/sitemap.xml"), 1u);  // the section's own sitemap is asked first

  // "/guides" begins with the text "/guide" but lies outside the section, so the test for being
  // inside has to respect whole path segments. "/guide/b/" is listed without its final slash.
  site_a_->on("GET", "/guide", html("<a href=\"/guide/a\">a</a><a href=\"/guide/b/\">b</a>"
                                    "<a href=\"/guides\">not inside</a><a href=\"/other\">o</a>"));
  site_a_->on("GET", "/guide/a", html("<a href=\"/guide/a/deep\">d</a><a href=\"/guide\">up</a>"));
  site_a_->on("GET", "/guide/b", html("<p>leaf</p>"));
  // The sitemap still served here names only /docs pages, so this section has to be crawled.
  const Json crawled = discover_routes("http://site-a.example/guide", 400, false);
  // The order is breadth first: both pages linked from /guide come before the deeper one found on
  // /guide/a. The link back up to /guide adds no repeat.
  const std::vector<std::string> expected = {"http://site-a.example/guide", "http://site-a.example/guide/a",
                                             "http://site-a.example/guide/b",
                                             "http://site-a.example/guide/a/deep"};
  EXPECT_EQ(routes_of(crawled), expected) << crawled.dump();
  EXPECT_EQ(site_a_->count("/other"), 0u);
  EXPECT_EQ(site_a_->count("/guides"), 0u);
  EXPECT_EQ(crawled["tree"]["children"][0]["label"], "guide");
}

TEST_F(WebCrawl, ASignInWallOrAnEmptySectionFails) {
  site_a_->on("GET", "/members", FakeReply::redirect("http://other.example/login?next=/members"));
  // The sign-in page links into the section, which must not count as content: the expected failure
  // has no routes.
  other_->on("GET", "/login", html("<a href=\"/members/x\">x</a>"));
  const Json wall = discover_routes("http://site-a.example/members", 400, false);
  EXPECT_EQ(wall, (Json{{"ok", false}, {"error", kSignInWall}, {"routes", Json::array()},
                        {"count", 0}, {"total", 0}}));
  // Two pages of the section in the sitemap get past the wall.
  site_a_->on("GET", "/sitemap.xml", xml(urlset(pages("http://site-a.example/members/m", 0, 2))));
  EXPECT_EQ(discover_routes("http://site-a.example/members", 400, false)["ok"], true);

  // An empty entry is refused as a bad address, while a private host is reported as unreachable.
  EXPECT_EQ(discover_routes("", 400, false)["error"], kBadSite);
  EXPECT_EQ(discover_routes("http://lan.example/", 400, false)["error"], kUnreachable);
  expect_traps_untouched();
}

TEST_F(WebCrawl, MisbehavingRoutesEndTheFetchNotTheCrawl) {
  site_a_->on("GET", "/loop", FakeReply::redirect("/loop"));
  EXPECT_FALSE(crawl_get("http://site-a.example/loop"));
  EXPECT_EQ(site_a_->count("/loop"), 31u);  // the first request and 30 redirects

  FakeReply slow = html("<p>late</p>");
  // The reply takes 2.5 seconds against the limit of 1 passed to crawl_get, so no page comes back.
  slow.delay = std::chrono::milliseconds(2500);
  site_a_->on("GET", "/slow", slow);
  EXPECT_FALSE(crawl_get("http://site-a.example/slow", 1));

  const std::string piece(1 << 20, 'x');
  // Twelve pieces of 1 MiB are offered, more than the crawler will keep.
  site_a_->on("GET", "/huge", test::stream_reply(std::vector<std::string>(12, piece), "text/html"));
  const std::optional<CrawlPage> huge = crawl_get("http://site-a.example/huge");
  ASSERT_TRUE(huge);
  // An oversized body is cut, not refused. It may run past the limit by at most 65536 bytes, so
  // the exact size is not fixed.
  EXPECT_GE(huge->body.size(), kMaxBodyBytes);
  EXPECT_LT(huge->body.size(), kMaxBodyBytes + 65536 + 1);

  // The three bad links come before the good one, so finding /after, which only /fine links to,
  // proves that the crawl outlived all of them.
  site_a_->on("GET", "/", html("<a href=\"/loop\">l</a><a href=\"/slow\">s</a><a href=\"/huge\">h</a>"
                               "<a href=\"/fine\">f</a>"));
  site_a_->on("GET", "/fine", html("<a href=\"/after\">a</a>"));
  const std::vector<std::string> routes = routes_of(discover_routes("http://site-a.example", 400, false));
  EXPECT_NE(std::find(routes.begin(), routes.end(), "http://site-a.example/after"), routes.end());
}

}  // namespace
}  // namespace vt::track
