/*
 * Pins down the text rules behind the search: lower-casing, splitting into words, trimming, blank
 * checks and counting a term. Tables of input and expected result run in loops whose trace names
 * the failing row, and one test compares the white space rule with ICU over the whole code point
 * range.
 */
#include "mcp/search_text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.hpp"

namespace vt::mcp {
namespace {

TEST(SearchText, LowerCaseCoversUnicode) {
  struct Case {
    const char* name;
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"ASCII", "Budget 2024 Q3", "budget 2024 q3"},
      {"Latin letters with marks", "ÄRGER ÖL ÉTÉ", "ärger öl été"},
      {"Greek", "ΣΑΛΑΤΑ", "σαλατα"},
      {"Cyrillic", "ОТЧЁТ", "отчёт"},
      {"capital I with dot above keeps its dot", "İ", "i\xCC\x87"},
      {"ill-formed bytes become U+FFFD", "A\xC3(", "a\xEF\xBF\xBD("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lower_case(c.text), c.lower);
  }
}

TEST(SearchText, WordsSplitAtAnyWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> words;
  };
  // The bytes C2 A0 are U+00A0 and E3 80 80 are U+3000.
  const Case cases[] = {
      {"nothing", "", {}},
      {"spaces only", "  \t\n ", {}},
      {"ASCII runs", "  tax  report\t2024\n", {"tax", "report", "2024"}},
      {"no-break and ideographic spaces", "tax\xC2\xA0report\xE3\x80\x80plan", {"tax", "report", "plan"}},
      {"punctuation stays in words", "q3-report, final.", {"q3-report,", "final."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_words(c.text), c.words);
  }
  EXPECT_EQ(text::trim("\xC2\xA0 two words \t", text::Space::unicode), "two words");
  EXPECT_EQ(text::trim(" \n", text::Space::unicode), "");
  EXPECT_TRUE(text::is_blank(" \t\xE3\x80\x80\n", text::Space::unicode));
  EXPECT_TRUE(text::is_blank("", text::Space::unicode));
  EXPECT_FALSE(text::is_blank("  .  ", text::Space::unicode));
}

// The search tool's white space was ICU's u_isUWhiteSpace; text::Space::unicode is the same set.
TEST(SearchText, WhiteSpaceIsUnicodesWhiteSpaceProperty) {
  // ASSERT stops at the first code point that differs, instead of reporting up to a million
  // failures.
  for (UChar32 c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(text::is_space(static_cast<std::uint32_t>(c), text::Space::unicode), u_isUWhiteSpace(c) != 0) << c;
}

TEST(SearchText, OccurrencesDoNotOverlap) {
  struct Case {
    std::string text, term;
    std::size_t count;
  };
  // "aaa" holds "aa" at 0 and at 1, but the count resumes behind a match and gives 1. An empty
  // term counts 0, not once per position.
  const Case cases[] = {
      {"aaa", "aa", 1},         {"aaaa", "aa", 2},          {"taxes tax", "tax", 2},
      {"budget budget", "budget", 2}, {"", "a", 0},        {"abc", "", 0},
      {"été été", "été", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.term);
    EXPECT_EQ(count_occurrences(c.text, c.term), c.count);
  }
}

}  // namespace
}  // namespace vt::mcp
