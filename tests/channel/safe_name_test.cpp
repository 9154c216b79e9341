/*
 * Runs safe() over a table of titles and expects a name of plain ASCII characters, with "video"
 * whenever nothing usable is left.
 */
#include "channel/safe_name.hpp"

#include <gtest/gtest.h>

namespace vt::channel {
namespace {

TEST(SafeName, KeepsPlainCharactersAndNeverHidesTheName) {
  struct Case {
    const char* text;
    std::size_t max_chars;
    const char* name;
  } cases[] = {
      {"My Channel_2024 - best.of", 80, "My Channel_2024 - best.of"},
      {"Caf\xC3\xA9 / R\xC3\xA9sum\xC3\xA9s: #1!", 80, "Caf  Rsums 1"},  // spaces stay as they are
      {"  spaced  ", 80, "spaced"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 80, "video"},  // no ASCII letter at all
      {"", 80, "video"},
      {"...", 80, "video"},
      {"..", 80, "video"},
      {".hidden", 80, "hidden"},
      {" . .name", 80, "name"},
      {"../../etc", 80, "etc"},
      {"abcdefghij", 4, "abcd"},
      {"ab  cdef", 3, "ab"},  // cut, then trimmed
      {"...abcdef", 3, "abc"},
  };
  // The last two rows fix the order of the steps: leading dots go before the cut, so "...abcdef"
  // at 3 gives "abc", and the blank left by a cut goes after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(safe(c.text, c.max_chars), c.name);
  }
  EXPECT_EQ(safe(std::string(100, 'x')).size(), 80u);
}

}  // namespace
}  // namespace vt::channel
