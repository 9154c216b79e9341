// Reading a page's title and main text: the libxml2 reading over a table of HTML fixtures, and
// the pattern-based fallback.
#include "track/page_text.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace vt::track {
namespace {

// Prose of exactly `chars` characters, no white space at either end.
std::string prose(std::size_t chars, char letter = 'a') {
  // Every tenth character is a space, so 200 characters would end in one. It is turned back into a
  // letter, because trimming would otherwise make the text one character shorter than the size the
  // fixtures rely on.
  std::string out;
  while (out.size() < chars) out += out.size() % 10 == 9 ? ' ' : letter;
  if (out.back() == ' ') out.back() = letter;
  return out;
}

// The name is used for the failure trace. Title and text are compared exactly, white space
// included.
struct Case {
  const char* name;
  std::string html;
  std::string title;
  std::string text;
};

TEST(MainText, ReadsTheMainContentOfEachFixture) {
  // The sizes set the shares: 200 of 2000 characters is a tenth of the body, 400 of 2000 is a
  // fifth. The shorter and longer texts both exceed 200 characters, so the choice between them
  // depends on length alone.
  const std::string article200 = prose(200, 'a');
  const std::string article400 = prose(400, 'a');
  const std::string rest1800 = prose(1800, 'r');
  const std::string rest1600 = prose(1600, 'r');
  const std::string shorter = prose(250, 's');
  const std::string longer = prose(300, 'l');
  // Where no candidate qualifies, the text of the whole body is used, as in the first fixture,
  // where the paragraph and the article join without a separator. The docs layout fixture also
  // holds a longer block of 400 characters outside the item container, so taking the longest block
  // would fail.
  const Case cases[] = {
      {"an article at a tenth of the body is not taken alone",
       "<html><body><p>" + rest1800 + "</p><article>" + article200 + "</article></body></html>",
       "", rest1800 + article200},
      {"an article at a fifth of the body is the content",
       "<html><body><p>" + rest1600 + "</p><article>" + article400 + "</article></body></html>",
       "", article400},
      {"of two main elements the longer is taken",
       "<body><main>" + shorter + "</main><main>" + longer + "</main></body>", "", longer},
      {"a candidate under 200 characters falls through to the next expression",
       "<body><article>short</article><div role=\"main\">" + longer + "</div></body>", "", longer},
      {"page furniture goes, the text after it stays",
       "<html><head><title>  The  Title </title><style>p{}</style></head><body><div>Intro<nav>"
       "Menu</nav> after nav<script>var x=1;</script> and more<footer>Foot</footer></div>"
       "<form>Search</form></body></html>",
       "The  Title", "Intro after nav and more"},
      {"skip links and the page index at the start go",
       "<body>\n  Skip to main content\n On This Page\n\nReal words here</body>", "",
       "Real words here"},
      {"spaces, tabs and empty lines collapse; invisible characters go",
       "<body><p>one \t  two\xE2\x80\x8B</p>\n\n\n<p>  three\xC2\xAD four  </p>\n \n</body>", "",
       "one two\nthree four"},
      {"text of elements joins without anything between",
       "<body><span>hel</span><b>lo</b> <i>world</i></body>", "", "hello world"},
      {"a page without body reads its root", "<p>just a paragraph", "", "just a paragraph"},
      {"the docs layout's item container",
       "<body><div id=\"__docusaurus\"><div class=\"theme docItemContainer x\">" + longer +
           "</div><div>" + prose(400, 'o') + "</div></div></body>",
       "", longer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TitleAndText> read = extract_main_text(c.html);
    // Stops the whole test when nothing was read, since the lines below dereference the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, c.title);
    EXPECT_EQ(read->text, c.text);
  }
}

// An empty input gives an empty optional. The pattern reader below has no such case and returns
// its result directly.
TEST(MainText, NothingWhenThereIsNoDocument) { EXPECT_FALSE(extract_main_text("")); }

TEST(PatternText, StripsTagsAndDecodesTheTextButNotTheTitle) {
  // The script holds a tag inside a string and the style spans several lines, so both have to go
  // with their content and not just their tags. The noscript text goes too.
  const std::string html =
      "<html><head><TITLE>Fish &amp;\n  Chips</TITLE><SCRIPT type=x>alert('<b>')</SCRIPT>"
      "<style>\np { color: red }\n</style></head><body><p>Caf&eacute; &#233;&#x41; &lt;b&gt;"
      "  \t two</p>\n\n\n\n<p>next</p><noscript>enable it</noscript> &bogus; &</body></html>";
  const TitleAndText read = extract_text_by_pattern(html);
  // White space in the title collapses to one space, line break included, but the entity stays as
  // written.
  EXPECT_EQ(read.title, "Fish &amp; Chips");
  // The title's line break is text of the page too; only spaces and tabs collapse.
  EXPECT_EQ(read.text, "Fish &\n Chips Caf\xC3\xA9 \xC3\xA9" "A <b> two \n\n next &bogus; &");
}

TEST(PageJson, ErrorIsNullOnlyWhenOk) {
  // No error is set at first, so the JSON must hold an explicit null for the key.
  PageText page;
  page.url = "https://site.example/";
  page.ok = true;
  EXPECT_TRUE(page_json(page)["error"].is_null());
  page.ok = false;
  page.error = kFetchFailed;
  EXPECT_EQ(page_json(page)["error"], kFetchFailed);
  // The flag was never set here, so this also checks that a page starts out as not rendered.
  EXPECT_EQ(page_json(page)["rendered"], false);
}

}  // namespace
}  // namespace vt::track
