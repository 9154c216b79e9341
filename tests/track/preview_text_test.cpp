// The preview's text rules and the sheets of results that are not fetched as pages.
#include "track/preview_text.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "track/item_sheets.hpp"

namespace vt::track {
namespace {

TEST(SafeName, KeepsLettersOfAnyScriptAndTurnsTheRestIntoSingleSpaces) {
  struct Case {
    std::string title;
    std::size_t n;
    std::string name;
  };
  // Letters and digits of any script stay, as do apostrophes, brackets, commas, dots, ampersands,
  // hyphens and underscores. Anything else becomes a space, runs of spaces shrink to one and the
  // ends are trimmed. If nothing is left the name is "Collected". The second member is the limit
  // in characters.
  const Case cases[] = {
      {"Budget 2024/25: what changed?", 90, "Budget 2024 25 what changed"},
      {"a\\b*c\"d<e>f|g", 90, "a b c d e f g"},
      {"  Ann's notes (draft), v1.2 & more - final_1  ", 90, "Ann's notes (draft), v1.2 & more - final_1"},
      {"Café über 東京 ٣", 90, "Café über 東京 ٣"},
      {"tabs\tand\nlines", 90, "tabs and lines"},
      {"/:*?<>|#%@!", 90, "Collected"},
      {"", 90, "Collected"},
      {"abcdefghij", 4, "abcd"},
      {"ab cd", 3, "ab"},  // no trailing space after the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(safe_name(c.title, c.n), c.name);
  }
  // Cut by characters, never inside one.
  EXPECT_EQ(safe_name(std::string(30, 'x') + "éééé", 32), std::string(30, 'x') + "éé");
}

TEST(Snippet, StartsAtTheFirstLongLineThatIsNoBannerAndSkipsMarkup) {
  const std::string cookie = "Cookie settings: we use cookies to improve your experience on this site, accept?";
  // Makes sure the banner is long enough to be a possible start. Otherwise it could be skipped for
  // its length and the test would prove nothing about its wording.
  ASSERT_GE(cookie.size(), 80u);
  const std::string body(100, 'b');
  // Short lines before the start are lost, but a short line after it is kept. Lines that begin
  // with a tag, an image or a badge are dropped on either side, and the kept lines are joined by
  // single spaces.
  const std::string text = "Menu\n  Home  \n\n![logo](x.png)\n" + cookie + "\n" + body +
                           "\n<div class=x>\n[![badge](b)](c)\nShort end";
  EXPECT_EQ(snippet(text), body + " Short end");

  // No long line at all: from the first kept line.
  EXPECT_EQ(snippet("<img src=a>\nOne\n Two \n"), "One Two");
  // Each banner start, in any letter case, is passed over.
  for (const char* start : {"SPONSORED", "Advertisement", "subscribe", "Sign up", "cookie"}) {
    SCOPED_TRACE(start);
    // The banner line has over 90 characters, so it is passed over for its first word and the text
    // starts at the body.
    EXPECT_EQ(snippet(std::string(start) + std::string(90, '.') + "\n" + body), body);
  }
  // Cut to n characters.
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "é";
  // The input is 1000 characters in 2000 bytes. The default limit of 420 counts characters, so a
  // cut by bytes would leave only half as many.
  EXPECT_EQ(utf8::count_chars(snippet(accents)), 420u);
  // The joining space counts towards the limit: 100 characters, one space and 49 more make 150.
  EXPECT_EQ(snippet(body + "\n" + body, 150), body + " " + std::string(49, 'b'));
  EXPECT_EQ(snippet(""), "");
}

TEST(PreviewCounts, WordsAndTheReportEstimate) {
  EXPECT_EQ(word_count("  one two\n\tthree  "), 3u);
  EXPECT_EQ(word_count(" \n "), 0u);
  // The estimate is 2500 plus a quarter of the characters: 1000 characters add 250. A million is
  // capped first, and 120000 / 4 adds 30000.
  EXPECT_EQ(report_estimate(0), 2500);
  EXPECT_EQ(report_estimate(1000), 2750);
  EXPECT_EQ(report_estimate(1000000), 32500);  // at most 120000 characters count
}

TEST(ItemSheets, HaveTheirFixedLineLayouts) {
  // The sheet reuses general result fields: the authors field is printed as the language and cites
  // as the stars.
  const Json repo = {{"url", "https://github.example/o/r"}, {"title", "o/r"}, {"source", "GitHub"},
                     {"date", "2024-01-01"}, {"authors", "Go"}, {"cites", 42},
                     {"abstract", "A tool"}, {"license", "mit"}};
  EXPECT_EQ(repo_sheet(repo, "# R\nhello"),
            "o/r\n\nSource: GitHub\nLink: https://github.example/o/r\nStars: 42\nLanguage: Go\n"
            "License: mit\nLast updated: 2024-01-01\n\nA tool\n\nREADME\n# R\nhello");
  const Json bare = {{"url", "u"}, {"title", "t"}, {"source", "Spaces"}, {"date", ""}};
  EXPECT_EQ(repo_sheet(bare, ""),
            "t\n\nSource: Spaces\nLink: u\nStars: 0\nLanguage: n/a\n"
            "License: none stated (ask the author before reusing)\nLast updated: \n\n\n\nNo README found.");

  // Sizes are in millions of bytes with one decimal, so 1260000 becomes 1.3 MB. A file with an
  // empty address is left out, and one without a size is listed without brackets.
  const Json data = {{"url", "https://z.example/5"}, {"title", "Data"}, {"source", "Zenodo"},
                     {"date", "2023-01-01"}, {"license", "cc0-1.0"}, {"abstract", "Rows"},
                     {"files", {{{"name", "a.csv"}, {"url", "https://z/a.csv"}, {"bytes", 1260000}},
                                {{"name", "nolink"}, {"url", ""}, {"bytes", 5}},
                                {{"name", "b.zip"}, {"url", "https://z/b.zip"}}}}};
  EXPECT_EQ(dataset_sheet(data),
            "Data\n\nSource: Zenodo\nUpdated: 2023-01-01\nLicense: cc0-1.0\nLink: https://z.example/5\n\n"
            "Description\nRows\n\nFiles\n- [a.csv](https://z/a.csv) (1.3 MB)\n- [b.zip](https://z/b.zip)");
  // With no files the Files heading is dropped as well, while the description keeps its heading
  // and gets a fallback sentence.
  EXPECT_EQ(dataset_sheet(Json{{"url", "u"}, {"title", "D"}, {"source", "HF"}, {"date", "d"}}),
            "D\n\nSource: HF\nUpdated: d\nLicense: see the dataset page\nLink: u\n\nDescription\n"
            "No description given.");

  // The date is printed as the year and the source as the place where the paper was found.
  const Json paper = {{"url", "https://j.example/1"}, {"title", "P"}, {"authors", "Ann, Bo"},
                      {"date", "2021"}, {"source", "OpenAlex"}, {"abstract", "We show."}};
  EXPECT_EQ(abstract_sheet(paper),
            "P\n\nAuthors: Ann, Bo\nYear: 2021\nFound via: OpenAlex\nLink: https://j.example/1\n\n"
            "Abstract\nWe show.");
}

}  // namespace
}  // namespace vt::track
