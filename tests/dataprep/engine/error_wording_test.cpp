/*
 * Checks helpers that need no running database: the wording of errors for the user, the naming of
 * step tables and the repair of invalid UTF-8. Inputs and expected results stand side by side in
 * tables or single checks, and the tests share no state. The table-name test looks at properties,
 * such as the length of a name and its uniqueness, where the exact suffix isn't spelled out.
 */
#include "dataprep/engine/error_wording.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "dataprep/engine/json_safe.hpp"
#include "dataprep/engine/table_names.hpp"

namespace vt::dataprep {
namespace {

TEST(Wording, WordsDatabaseErrorsForTheUser) {
  struct Case {
    const char* name;
    const char* error;
    const char* sentence;
  } cases[] = {
      {"a missing column", "Binder Error: Referenced column \"amt\" not found in FROM clause!\nCandidate bindings: \"amount\"",
       "There is no column called \"amt\". Check the step before this one."},
      {"a conversion", "Conversion Error: Could not convert string 'x' to INT32\n\nLINE 1: ...",
       "Some values could not be converted: Could not convert string 'x' to INT32. Add a Cast step with 'put aside' "
       "to keep going."},
      {"a conversion error without those words", "Conversion Error: Unimplemented type for cast (DATE -> BLOB)",
       "Some values could not be converted: Unimplemented type for cast (DATE -> BLOB). Add a Cast step with 'put "
       "aside' to keep going."},
      {"a one-word class", "Catalog Error: Table with name nope does not exist!\nDid you mean \"s_a\"?",
       "Table with name nope does not exist!"},
      {"a two-word class", "Invalid Input Error: Malformed JSON at byte 0", "Malformed JSON at byte 0"},
      {"a three-word class", "Out of Range Error: Overflow in multiplication", "Overflow in multiplication"},
      {"no class", "something odd\nsecond line", "something odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(database_wording(c.error), c.sentence);
  }
}

// The second argument is a fallback, used when the error text is empty.
TEST(Wording, KeepsOtherErrorsToOneShortLine) {
  EXPECT_EQ(generic_wording("first\nsecond", "Unexpected error"), "first");
  EXPECT_EQ(generic_wording("", "Unexpected error"), "Unexpected error");
  // The limit counts bytes, and nothing is added to mark the cut.
  EXPECT_EQ(generic_wording(std::string(500, 'x'), "k").size(), 400u);
  // 399 ASCII characters and then a two-byte character: the cut falls before the character.
  EXPECT_EQ(generic_wording(std::string(399, 'x') + "\xC3\xA9" + "tail", "k"), std::string(399, 'x'));
}

// "a" and "A" differ just in case, and "x-1" is close to "x_1", so these four get a suffix, while
// B, y and z9 keep the plain "s_" name. "y__0" gets one too, although it equals no other id here
// even without regard to case.
TEST(TableNames, GivesEveryStepATableOfItsOwn) {
  const auto tables = step_tables({"a", "B", "x-1", "A", "x_1", "y__0", "y", "z9"});
  EXPECT_EQ(tables.at("B"), "s_B");
  EXPECT_EQ(tables.at("y"), "s_y");
  EXPECT_EQ(tables.at("z9"), "s_z9");
  for (const char* id : {"a", "A", "x-1", "x_1", "y__0"}) {
    SCOPED_TRACE(id);
    // "s_" takes 2 characters and the suffix 11, so a one-character sanitized id gives a name of
    // 14.
    EXPECT_EQ(tables.at(id).size(), 2 + sanitize_id(id).size() + 11);
  }
  // Names are compared in lower case because DuckDB ignores case in table names: s_a and s_A would
  // be the same table. insert reports false for a name already seen.
  std::set<std::string> folded;
  for (const auto& [id, table] : tables) {
    std::string lower = table;
    // Without the cast to unsigned char, a negative char would be undefined input for
    // std::tolower.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(folded.insert(lower).second) << table;
  }
}

// Valid text comes back unchanged, and bad bytes become U+FFFD, written EF BF BD. How many depends
// on the sequence: E2 82 is a proper start cut short and gives one, but A0 can't follow ED, so ED
// A0 80 gives three.
TEST(JsonSafe, RepairsInvalidUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                       // cut short at the end
      {"\xE2\x82", "\xEF\xBF\xBD"},                     // one bad sequence, one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not allowed
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // an overlong form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::repair(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace vt::dataprep
