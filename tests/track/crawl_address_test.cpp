// The crawler's address rules: the entered address, same-site, the canonical form, pages and
// links; and the decoding of page bodies by their charset.
#include "track/crawl_address.hpp"

#include <gtest/gtest.h>

#include "track/crawl_fetch.hpp"
#include "track/web_crawl.hpp"

namespace vt::track {
namespace {

// The address keeps its letters as typed, while the host is lowered and keeps its port, ready for
// comparing. Input without a host gives an empty string, not an error.
TEST(NormBase, PutsHttpsInFrontOfABareName) {
  EXPECT_EQ(norm_base("  Example.com/Docs ").url, "https://Example.com/Docs");
  EXPECT_EQ(norm_base("  Example.com/Docs ").host, "example.com");
  EXPECT_EQ(norm_base("HTTP://a.example:8080/x").host, "a.example:8080");
  EXPECT_EQ(norm_base("").url, "");
  EXPECT_EQ(norm_base("https://").host, "");
}

TEST(SameSite, IgnoresOneLeadingWwwAndLetterCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"example.com", "www.example.com", true},   {"WWW.Example.com", "example.COM", true},
      {"wiki.example.com", "example.com", false}, {"wwwexample.com", "example.com", false},
      {"www.www.example.com", "example.com", false}, {"", "", false},
      {"web.example.com", "eb.example.com", false}, {"a.example:8080", "a.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_site(c.a, c.b), c.same);
  }
}

TEST(Canonical, OnePagePerAddressWhateverTheDecoration) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In the fourth case utm_source, fbclid, GCLID, ref and the empty piece between the two & signs
  // go, leaving id=7. Names are matched whole, so "referrer" stays although it begins with "ref".
  // Of the path parameters the session id goes and ";v=1" stays. The order of the query and an
  // explicit :80 are left alone.
  const Case cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"https://example.com/a/b/#part", "https://example.com/a/b"},
      {"https://example.com/a///", "https://example.com/a"},
      {"https://example.com/?utm_source=x&fbclid=1&GCLID=2&ref=home&&id=7",
       "https://example.com/?id=7"},
      {"https://example.com/p?b=2&a=1", "https://example.com/p?b=2&a=1"},
      {"https://example.com/p?referrer=1", "https://example.com/p?referrer=1"},
      {"https://example.com/dir;v=1/page;jsessionid=9?x=1", "https://example.com/dir;v=1/page?x=1"},
      {"http://example.com:80/x", "http://example.com:80/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(canonical(c.in), c.out);
  }
  // A parameter that may choose the content must survive, or different pages would be taken for
  // one.
  EXPECT_NE(canonical("https://example.com/p?id=1"), canonical("https://example.com/p?id=2"));
}

TEST(PageUrl, OnlyPagesOfTheSameSite) {
  struct Case {
    const char* url;
    bool page;
  };
  // The ending is compared without regard to case and without the query, so report.PDF and
  // style.css?v=2 are both refused.
  const Case cases[] = {
      {"https://www.example.com/guide", true}, {"http://example.com/a.html", true},
      {"https://example.com/report.PDF", false}, {"https://example.com/data.json", false},
      {"https://example.com/feed.rss", false},  {"https://example.com/img/logo.svg", false},
      {"https://other.com/guide", false},       {"ftp://example.com/guide", false},
      {"https://example.com/style.css?v=2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_page_url(c.url, "example.com"), c.page);
  }
}

TEST(ExtractLinks, QuotedHrefsOfAnchorsOnly) {
  const std::string html =
      "<a href=\"/one\">1</a> <A class='x'\n HREF = 'two?utm_medium=m#top'>2</A>"
      "<a href=unquoted>no</a><link href=\"/style\"><a href=\"#frag\">f</a>"
      "<a href=\"mailto:a@b\">m</a><a href=\"JavaScript:void(0)\">j</a><a href='tel:1'>t</a>"
      "<a href=\"https://other.com/x\">o</a><a href=\"/file.pdf\">p</a>"
      "<a href=\"//www.example.com/three/\">3</a><a href=\"/one\">again</a><a href=\"  \">e</a>";
  const std::vector<std::string> links =
      extract_links(html, "https://example.com/dir/page", "example.com");
  // "two" is resolved against the folder of /dir/page and loses its utm_medium and fragment; the
  // address starting with // takes the scheme of the base. The second /one is still there: links
  // come in page order with repeats, and dropping those is left to the caller.
  const std::vector<std::string> expected = {
      "https://example.com/one", "https://example.com/dir/two", "https://www.example.com/three",
      "https://example.com/one"};
  EXPECT_EQ(links, expected);
}

TEST(ExtractLinks, CharacterReferencesInAnHrefAreDecoded) {
  const std::vector<std::string> links = extract_links(
      "<a href=\"/list?page=2&amp;sort=new\">next</a><a href='/caf&#233;'>c</a>", "https://example.com/", "example.com");
  // &amp; has to be decoded before the query is split, or the second parameter would be named
  // "amp;sort". &#233; is é, whose two UTF-8 bytes c3 and a9 are then percent-encoded.
  const std::vector<std::string> expected = {"https://example.com/list?page=2&sort=new",
                                             "https://example.com/caf%c3%a9"};
  EXPECT_EQ(links, expected);
}

TEST(Charset, HeaderThenBodyThenUtf8) {
  EXPECT_EQ(page_charset("text/html; charset=ISO-8859-1", "<meta charset=utf-8>"), "ISO-8859-1");
  EXPECT_EQ(page_charset("text/html", "<meta charset=\" windows-1252\">"), "windows-1252");
  EXPECT_EQ(page_charset("text/html", "<meta http-equiv=x content='text/html; CHARSET=koi8-r'>"),
            "koi8-r");
  // The charset stands behind 5000 spaces, past the part of the body that is searched, so the
  // default applies.
  EXPECT_EQ(page_charset("text/html", std::string(5000, ' ') + "charset=latin1"), "utf-8");
}

}  // namespace
}  // namespace vt::track

namespace vt::track {
namespace {

// /b is only a step on the way to /b/x and has no route of its own, hence the null address. The
// two routes to /b/x differ in their query alone and share one node, shown here with the plain
// address. Labels are sorted by bytes, so "B" comes before "a", and they stay apart from "b".
TEST(RouteTree, OneNodePerSegmentSortedWithTheRoutesAtTheirEnds) {
  const Json tree = build_tree("https://Docs.Example.com",
                               {"https://docs.example.com/", "https://docs.example.com/b/x?q=1",
                                "https://docs.example.com/a", "https://docs.example.com/b/x",
                                "https://docs.example.com/B"});
  const Json expected = {
      {"label", "docs.example.com"},
      {"path", "/"},
      {"url", "https://docs.example.com/"},
      {"children",
       {{{"label", "B"}, {"path", "/B"}, {"url", "https://docs.example.com/B"}, {"children", Json::array()}},
        {{"label", "a"}, {"path", "/a"}, {"url", "https://docs.example.com/a"}, {"children", Json::array()}},
        {{"label", "b"},
         {"path", "/b"},
         {"url", nullptr},
         {"children",
          {{{"label", "x"},
            {"path", "/b/x"},
            {"url", "https://docs.example.com/b/x"},
            {"children", Json::array()}}}}}}}};
  EXPECT_EQ(tree, expected) << tree.dump(2);
}

// Zero stands for "not given" and yields 400; a larger wish than 1500 is cut to 1500.
TEST(RouteCap, DefaultForZeroAndAHardMaximum) {
  EXPECT_EQ(route_cap(0), 400u);
  EXPECT_EQ(route_cap(5000), 1500u);
  EXPECT_EQ(route_cap(1500), 1500u);
  EXPECT_EQ(route_cap(1), 1u);
  EXPECT_EQ(route_cap(300), 300u);
}

}  // namespace
}  // namespace vt::track
