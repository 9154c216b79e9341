#include "ask/ask_excerpts.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace vt::server::ask {
namespace {

TEST(AskTerms, WordsOfTwoOrMoreLettersWithoutStopWords) {
  struct Case {
    const char* name;
    std::string question;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"stop words and punctuation", "What is the tax rate, for 2024?", {"tax", "rate", "2024"}},
      {"repeats stay", "tax TAX tax", {"tax", "tax", "tax"}},
      {"only stop words and single letters", "Is it a b c of the?", {}},
      {"accented letters separate",
       "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e",
       {"caf", "cr", "br"}},  // "me" is a stop word
      {"digits and letters run together", "GDP-2023 q4revenue", {"gdp", "2023", "q4revenue"}},
      {"a sign whose lower case is an ASCII letter",
       "\xE2\x84\xAA"
       "ey facts",
       {"key", "facts"}},
      {"a capital I with dot above lowers to i and a combining dot",
       "\xC4\xB0"
       "stanbul trip",
       {"stanbul", "trip"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terms(c.question), c.terms);
  }
}

TEST(AskTerms, OccurrencesDoNotOverlap) {
  EXPECT_EQ(count_occurrences("taxes tax syntax", "tax"), 3u);
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(count_occurrences("aaa", "aa"), 1u);
  EXPECT_EQ(count_occurrences("", "aa"), 0u);
}

TEST(AskPieces, CutByCharactersFromTheStart) {
  const std::string text = std::string(1500, 'a') + std::string(100, 'b');
  const auto pieces = utf8::split_chars(text, kChunkChars);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(1500, 'a'));
  EXPECT_EQ(pieces[1], std::string(100, 'b'));
  // Multi-byte characters count once and are never split.
  const auto small = utf8::split_chars("\xC3\xA9\xC3\xA9\xC3\xA9x", 2);
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small[0], "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(small[1], "\xC3\xA9x");
  EXPECT_TRUE(utf8::split_chars("", kChunkChars).empty());
}

// A text of `n` characters of `fill`.
std::string chars(std::size_t n, char fill = '.') { return std::string(n, fill); }
// A 1,500-character piece holding `word` `hits` times.
std::string piece(const std::string& word, std::size_t hits, char fill = '.') {
  std::string p;
  for (std::size_t i = 0; i < hits; ++i) p += word + " ";
  return p + chars(kChunkChars - p.size(), fill);
}
std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "\n...\n" : "") + pieces[i];
  return out;
}

TEST(AskExcerpts, DocumentsAndPiecesInTheirOrder) {
  struct Expected {
    std::string name;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<ReadDocument> documents;
    std::string question;
    bool attached;
    std::vector<Expected> excerpts;
  };
  const std::string a = chars(6000, 'a'), b = chars(6000, 'b'), c = chars(6000, 'c');
  std::vector<ReadDocument> seven;
  for (char ch = 'p'; ch < 'p' + 7; ++ch) seven.push_back({std::string(1, ch), "", chars(100, ch)});
  const Case cases[] = {
      {"no terms: the first documents in order, pieces in text order, within the budget",
       {{"a", "1", a}, {"b", "2", b}, {"c", "3", c}},
       "is it a the?",
       false,
       {{"a", joined({chars(1500, 'a'), chars(1500, 'a'), chars(1500, 'a'), chars(1500, 'a')})},
        {"b", joined({chars(1500, 'b'), chars(1500, 'b'), chars(1500, 'b'), chars(1500, 'b')})},
        {"c", chars(1500, 'c')}}},
      {"a document of 1,600 characters gives two pieces",
       {{"short", "1", chars(1500, 'x') + chars(100, 'y')}},
       "",
       false,
       {{"short", chars(1500, 'x') + "\n...\n" + chars(100, 'y')}}},
      {"pieces ordered by their hits, equal hits in text order",
       {{"doc", "1",
         piece("tax", 1) + piece("tax", 3) + piece("tax", 1) + piece("rate", 1) + piece("tax", 2)}},
       "tax",
       false,
       {{"doc", joined({piece("tax", 3), piece("tax", 2), piece("tax", 1), piece("tax", 1)})}}},
      {"the name counts five times: twice in the name beats nine in the text",
       {{"notes.txt", "1", "tax tax tax tax tax tax tax tax tax"}, {"tax-tax.md", "2", "nothing"}},
       "tax",
       false,
       {{"tax-tax.md", "nothing"}, {"notes.txt", "tax tax tax tax tax tax tax tax tax"}}},
      {"a third of the best score stays, less is dropped",
       {{"best", "1",
         "tax " + std::string(29, 'x') + " " +
             [] {
               std::string s;
               for (int i = 0; i < 29; ++i) s += "tax ";
               return s;
             }()},
        {"ten", "2", "tax tax tax tax tax tax tax tax tax tax"},
        {"nine", "3", "tax tax tax tax tax tax tax tax tax"}},
       "tax",
       false,
       {{"best", "tax " + std::string(29, 'x') + " " +
                     [] {
                       std::string s;
                       for (int i = 0; i < 29; ++i) s += "tax ";
                       return s;
                     }()},
        {"ten", "tax tax tax tax tax tax tax tax tax tax"}}},
      {"chosen documents all stay, even scoring 0, in score order",
       {{"zero", "1", "nothing here"},
        {"one", "2", "one tax"},
        {"nine", "3", "tax tax tax tax tax tax tax tax tax"}},
       "tax",
       true,
       {{"nine", "tax tax tax tax tax tax tax tax tax"},
        {"one", "one tax"},
        {"zero", "nothing here"}}},
      {"without chosen documents a score of 0 drops out",
       {{"zero", "1", "nothing here"}, {"one", "2", "one tax"}},
       "tax",
       false,
       {{"one", "one tax"}}},
      {"a piece that does not fit ends its document; a later short one still fits",
       {{"a", "1", a}, {"b", "2", b}, {"c", "3", c}, {"d", "4", chars(400, 'd')}},
       "",
       false,
       {{"a", joined({chars(1500, 'a'), chars(1500, 'a'), chars(1500, 'a'), chars(1500, 'a')})},
        {"b", joined({chars(1500, 'b'), chars(1500, 'b'), chars(1500, 'b'), chars(1500, 'b')})},
        {"c", chars(1500, 'c')},
        {"d", chars(400, 'd')}}},
      {"at most six documents",
       seven,
       "",
       false,
       {{"p", chars(100, 'p')},
        {"q", chars(100, 'q')},
        {"r", chars(100, 'r')},
        {"s", chars(100, 's')},
        {"t", chars(100, 't')},
        {"u", chars(100, 'u')}}},
      {"the budget reached exactly stops the walk",
       {{"a", "1", chars(6000, 'a')},
        {"b", "2", chars(6000, 'b')},
        {"c", "3", chars(2000, 'c')},
        {"d", "4", "d"}},
       "",
       false,
       {{"a", joined({chars(1500, 'a'), chars(1500, 'a'), chars(1500, 'a'), chars(1500, 'a')})},
        {"b", joined({chars(1500, 'b'), chars(1500, 'b'), chars(1500, 'b'), chars(1500, 'b')})},
        {"c", chars(1500, 'c') + "\n...\n" + chars(500, 'c')}}},
      {"upper-case text matches lower-case terms",
       {{"loud", "1", "TAX RATES"}, {"other", "2", "nothing"}},
       "tax",
       false,
       {{"loud", "TAX RATES"}}},
      {"nothing scores: no excerpts", {{"doc", "1", "nothing"}}, "tax", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = pick_excerpts(c.documents, terms(c.question), c.attached);
    ASSERT_EQ(got.size(), c.excerpts.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].name, c.excerpts[i].name);
      EXPECT_EQ(got[i].text, c.excerpts[i].text);
    }
  }
}

TEST(AskExcerpts, ExcerptsKeepTheirDocumentIds) {
  const auto got =
      pick_excerpts({{"a.md", "loc_1", "tax"}, {"a.md", "r-2", "tax tax"}}, {"tax"}, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, "r-2");
  EXPECT_EQ(got[1].id, "loc_1");
}

}  // namespace
}  // namespace vt::server::ask
