/*
 * Checks the roll-up page as text: each test feeds small records or report pages to build_from or
 * to a single helper and looks for exact fragments in what comes back. Because the fragments
 * include attributes, quoting and spacing, a change of markup fails here even when the page looks
 * the same. row() keeps all but the address, views and hook fixed, so that the other cells have
 * known values.
 */
#include <gtest/gtest.h>

#include <string>

#include "channel/analyses_rollup.hpp"

namespace vt::channel {
namespace {

CsvRecord row(const std::string& url, const std::string& views, const std::string& hook = "A hook") {
  return {{"url", url},        {"title", "T"},   {"posted", "2024-03-05"}, {"views", views},
          {"hook", hook},      {"hook_type", "curiosity"}, {"length_s", "12.34"}, {"cuts", "3"},
          {"cuts_per_10s", "2.5"}};
}

std::size_t at(const std::string& page, const std::string& what) { return page.find(what); }

// beta has the latest time, 200, and comes first without "hidden". alpha and gamma tie at 100, so
// only a stable sort keeps alpha ahead.
TEST(Rollup, ShowsTheNewestChannelFirstAndKeepsTheGivenOrderOnEqualTimes) {
  std::vector<RollupChannel> channels = {
      {"alpha", {row("https://a/1", "10")}, 100},
      {"beta", {row("https://b/1", "10")}, 200},
      {"gamma", {row("https://c/1", "10")}, 100},
  };
  std::string page = build_from(channels, {}, {});
  auto beta = at(page, "data-ch=\"beta\">"), alpha = at(page, "data-ch=\"alpha\" hidden"),
       gamma = at(page, "data-ch=\"gamma\" hidden");
  // These must stop the test: npos is the largest size_t, so a missing gamma would still pass the
  // order check below.
  ASSERT_NE(beta, std::string::npos);
  ASSERT_NE(alpha, std::string::npos);
  ASSERT_NE(gamma, std::string::npos);
  EXPECT_LT(beta, alpha);
  EXPECT_LT(alpha, gamma);
  EXPECT_NE(at(page, "<option value=\"beta\">beta (1 videos)</option><option value=\"alpha\">"),
            std::string::npos);
  // No reports were passed in, so the places for them carry these notes.
  EXPECT_NE(at(page, "This report is made when a channel has 6+ videos with views."), std::string::npos);
  EXPECT_NE(at(page, "Not made for this channel yet."), std::string::npos);
}

TEST(Rollup, MarksRatiosAtTheirThresholds) {
  // Typical views 100 (the median of the four): ratios 1.3, 1.0, 0.8 and 0.79.
  std::vector<RollupChannel> channels = {
      {"c", {row("https://a/1", "130"), row("https://a/2", "100"), row("https://a/3", "100"),
             row("https://a/4", "80"), row("https://a/5", "79")}, 1}};
  std::string page = build_from(channels, {}, {});
  // Sorted, the views are 79, 80, 100, 100, 130, so the typical value is 100. A ratio of exactly
  // 1.3 is already "up", and "dn" starts below 0.8: 80 views stay unmarked and 79 do not, though
  // both print as 0.8x. The class must therefore follow the ratio before it is rounded for
  // display.
  EXPECT_NE(at(page, "data-v=\"1.300\"><span class=\"x up\">1.3x</span>"), std::string::npos);
  EXPECT_NE(at(page, "data-v=\"0.800\"><span class=\"x\">0.8x</span>"), std::string::npos);
  EXPECT_NE(at(page, "data-v=\"0.790\"><span class=\"x dn\">0.8x</span>"), std::string::npos);
  // The cell and its data-v are formatted separately: a length of 12.34 is shown in full but
  // carried as 12.3.
  EXPECT_NE(at(page, "data-v=\"2.50\">2.5</td><td data-v=\"12.3\">12.34s</td>"), std::string::npos);
}

TEST(Rollup, CarriesTheRowsAsEscapedAsciiJsonWithTheirFirstFrames) {
  std::string long_hook(95, 'h');
  std::vector<CsvRecord> rows = {row("https://a/1", "1200", "Caf\xC3\xA9 \"quoted\" <b>"),
                                 row("https://a/2", "x", long_hook)};
  std::string block = overview("c", rows, "Mar 5, 2024",
                               {{"https://a/1", "data:image/jpeg;base64,QUJD"},
                                {"https://a/2", "javascript:alert(1)"}});
  EXPECT_EQ(block.find("<b>"), std::string::npos);
  EXPECT_NE(block.find("data-asof=\"Mar 5, 2024\""), std::string::npos);
  EXPECT_NE(block.find("Caf\\u00e9 \\&quot;quoted\\&quot; &lt;b&gt;"), std::string::npos);
  EXPECT_NE(block.find("&quot;v&quot;:1200,&quot;l&quot;:12.3,&quot;c&quot;:3,&quot;p&quot;:&quot;data:image/jpeg;base64,QUJD&quot;"),
            std::string::npos);
  // An unreadable number counts as 0; the hook is cut to 90 characters; no foreign picture.
  EXPECT_NE(block.find("&quot;h&quot;:&quot;" + std::string(90, 'h') + "&quot;"), std::string::npos);
  EXPECT_NE(block.find("&quot;v&quot;:0"), std::string::npos);
  EXPECT_EQ(block.find("javascript"), std::string::npos);
}

TEST(Rollup, ReadsNumbersAndRatiosAsThePageWritesThem) {
  EXPECT_EQ(num("", "int"), 0);
  EXPECT_EQ(num("abc", "int"), 0);
  // The "int" kind drops the fraction instead of rounding, so 12.7 gives 12.
  EXPECT_EQ(num("12.7", "int"), 12);
  EXPECT_EQ(num("12.7", "real"), 12.7);
  EXPECT_EQ(fx(0), "0.0x");
  // The format is chosen before rounding: 9.96 is below 10 and keeps its decimal, giving "10.0x".
  // From 10 on the number is whole, with halves going to the even digit, so 10.5 gives "10x".
  EXPECT_EQ(fx(9.96), "10.0x");
  EXPECT_EQ(fx(10.5), "10x");
  EXPECT_EQ(fx(12.6), "13x");
}

// The opening line supplies the two counts the card quotes, 12 videos and 4 top videos. The list
// has one tip more than the card takes, and a second list follows outside the short version.
const char* kWorks =
    "<html><style>h2{}</style><body><p class=\"take\">12 videos, 2024-01-01 – 2024-02-01. Top 10% "
    "= 4 videos with 1,200+ views;</p><div class=\"card\"><h2>The short version</h2><ol>"
    "<li>Cut less often: about 2 cuts per 10 seconds, like your top videos. Your bottom ones "
    "average 2.5.</li><li>Do this more often: short hook. It brings +35% views.</li>"
    "<li>Do this less often: a flash. It gets 12% fewer views.</li><li>Fourth.</li></ol></div>"
    "<ol><li>Other list</li></ol></body></html>";

TEST(Rollup, NextCardTakesTheTipsAndTheComparisonLead) {
  std::map<std::string, std::string> reports = {
      {"works", kWorks},
      {"compare", "<p class=\"lede\"><b>Biggest change to try: videos with a story or emotion beat "
                  "in the body. 10% of X's videos do this.</b></p>"}};
  std::string card = next_card(reports);
  // Three tips from the short version, the measured number bold and the 10 of "per 10
  // seconds" plain; the comparison lead turned into an "Add" tip with the creators' tag.
  EXPECT_NE(card.find("<li>Cut less often: about <b>2</b> <abbr"), std::string::npos);
  EXPECT_NE(card.find("tabindex=\"0\">cuts</abbr> per 10 seconds, like your"), std::string::npos);
  EXPECT_NE(card.find("average <b>2.5</b>. <span class=\"tsrc2\">from your 12 videos</span></li>"),
            std::string::npos);
  EXPECT_NE(card.find("It brings <b>+35%</b> <abbr"), std::string::npos);
  EXPECT_EQ(card.find("Fourth"), std::string::npos);
  // The lead "videos with a story or emotion beat in the body" becomes "Add a story or emotion
  // beat in the body", and the sentence with the percentage is dropped.
  EXPECT_NE(card.find("<li>Add a <abbr"), std::string::npos);
  EXPECT_NE(card.find("story or emotion beat</abbr> in the body. <span class=\"tsrc2\">vs 7,271 "
                      "videos from top creators</span></li>"),
            std::string::npos);
  EXPECT_NE(card.find("Your tips rest on only 4 top videos now"), std::string::npos);
}

TEST(Rollup, NextCardWithoutPagesHasNoTipsAndTheSecondWhyText) {
  std::map<std::string, std::string> reports = {
      {"compare", "<p><b>Biggest change to try: fewer videos that end on an ask. 40% do.</b></p>"}};
  std::string card = next_card(reports);
  // A lead that begins with "fewer" cannot become an "Add" tip, so it keeps its wording; the
  // percentage sentence goes here too.
  EXPECT_NE(card.find("<li>Biggest change to try: fewer videos that end on an ask. <span "
                      "class=\"tsrc2\">from your  videos</span></li>"),
            std::string::npos);
  // Without a "works" page there is no count of top videos to quote, so the card gives its other
  // explanation.
  EXPECT_NE(card.find("enough to compare every hook, body and ending."), std::string::npos);
  EXPECT_NE(card.find("data-mv=\"1\""), std::string::npos);
}

TEST(Rollup, DefinesEachKeyOnceOnWordsOutsideTags) {
  struct Case {
    const char* html;
    const char* expected;
  } cases[] = {
      // "hooks" right before a tag is passed over and "hook" is then defined.
      {"one hook, <mark>10 hooks</mark>", "one <abbr class=\"def\""},
      // Only the first occurrence counts: "Hooks" glued to ">" gets nothing, nor does a later one.
      {"<b>Hooks</b> then hooks", "<b>Hooks</b> then hooks"},
      // A key word inside a tag's attribute is never touched.
      {"<a href=\"https://x/views\">see</a> views.", "<a href=\"https://x/views\">see</a> <abbr"},
      // The letter case of the occurrence is kept.
      {"More Views here", "More <abbr class=\"def\" data-tip=\"Views: the platform&#x27;s own view count when we read it.\""},
  };
  for (const auto& c : cases) {
    // Most expected texts stop at the opening of the abbr tag, so they fix where a definition
    // lands and not its full wording.
    std::string out = define(c.html);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.html << "\n" << out;
  }
  // One definition per key: of "hooks" and "hook" only the first found.
  std::string both = define("some hooks and a hook");
  // Looks for another opening tag after the first definition has closed; "hook" must stay plain
  // once "hooks" is defined.
  EXPECT_EQ(both.find("<abbr", both.find("</abbr>")), std::string::npos) << both;
}

// Style and script go together with their content, other tags go alone. A removed tag leaves a
// space, which is why C and D stay apart, and runs of white space then shrink to one.
TEST(Rollup, PlainTextDropsStyleScriptAndTags) {
  EXPECT_EQ(plain("<style>p{}</style><p>A&amp;B &middot;  C</p><script>x()</script><b>D&#39;s</b>"),
            "A&B \xC2\xB7 C D's");
}

TEST(Rollup, FramesReportsInASandboxAndEscapesThem) {
  std::vector<RollupChannel> channels = {{"c", {row("https://a/1", "10")}, 1}};
  RollupReports reports = {{"c", {{"works", "<p class=\"x\">A & \"B\"</p>"}}}};
  std::string page = build_from(channels, reports, {});
  // The report travels inside the srcdoc attribute, so its quotes, ampersands and angle brackets
  // must be escaped; the browser undoes this once and gets the original page. The sandbox leaves
  // out allow-same-origin, which gives the report an origin of its own and keeps its scripts from
  // reaching the roll-up page. Adding that beside allow-scripts would undo the separation, and
  // matching the whole attribute catches it.
  EXPECT_NE(page.find("<iframe class=\"rf\" sandbox=\"allow-scripts allow-popups "
                      "allow-popups-to-escape-sandbox\" srcdoc=\"&lt;p class=&quot;x&quot;&gt;A "
                      "&amp; &quot;B&quot;&lt;/p&gt;\"></iframe>"),
            std::string::npos);
}

TEST(Rollup, WritesTheAsOfDateInEnglish) {
  // 2024-03-05 12:00 UTC is 5 March in every zone within twelve hours of UTC.
  EXPECT_EQ(as_of_date(1709640000), "Mar 5, 2024");
}

}  // namespace
}  // namespace vt::channel
