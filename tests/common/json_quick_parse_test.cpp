/*
 * Holds parse_quickly to the answers of json_io::parse. For each text both must accept or both
 * refuse, and accepted values are walked side by side by expect_same. The plain parser is the
 * measure here, so the cases state no expected values of their own.
 */
#include "common/json_quick_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/json_io.hpp"

namespace vt {
namespace {

// Equal values of equal kinds all the way down (the library's == takes 5 and 5u for equal,
// and key order is part of the value).
void expect_same(const Json& quick, const Json& plain, const std::string& where = "$") {
  SCOPED_TRACE(where);
  // A failed ASSERT leaves this call only; the callers further up go on with their next element.
  ASSERT_EQ(quick.type(), plain.type());
  if (quick.is_object()) {
    ASSERT_EQ(quick.size(), plain.size());
    // The sizes are known to be equal here, so testing one iterator against its end is enough for
    // both.
    auto a = quick.items().begin();
    auto b = plain.items().begin();
    for (; a != quick.items().end(); ++a, ++b) {
      ASSERT_EQ(a.key(), b.key());
      expect_same(a.value(), b.value(), where + "." + a.key());
    }
  } else if (quick.is_array()) {
    ASSERT_EQ(quick.size(), plain.size());
    for (std::size_t i = 0; i < quick.size(); ++i) expect_same(quick[i], plain[i], where + "[" + std::to_string(i) + "]");
  } else if (quick.is_number_float()) {
    // -0.0 and 0.0 compare equal, so the sign is checked apart.
    EXPECT_EQ(std::signbit(quick.get<double>()), std::signbit(plain.get<double>()));
    EXPECT_EQ(quick.dump(), plain.dump());
  } else {
    EXPECT_EQ(quick, plain);
  }
}

TEST(JsonQuickParse, GivesWhatTheLibraryParserGives) {
  // Nested lists of the given depth, around an object.
  const auto nested = [](int depth) {
    // The object counts as one level, so depth must be at least 1: nested(3) gives [[{"x": 1}]].
    return std::string(depth - 1, '[') + "{\"x\": 1}" + std::string(depth - 1, ']');
  };
  // The first two literals have no comma between them and form one text. The long integers sit on
  // and just past the ends of the signed and unsigned 64-bit ranges, where the kind of number may
  // change.
  const std::string cases[] = {
      R"({"total_pages": 200, "data": [{"id": 1, "name": "customer 1", "amount": 1.25, "active": true,)"
      R"( "created": "2024-01-1T10:00:00Z"}, {"id": 2, "name": null, "amount": -3, "active": false}]})",
      R"([0, 5, -5, 9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808])",
      R"([18446744073709551616, -9223372036854775809, 1e400, -1e400, 1e-400])",
      R"([-0, 0, -0.0, 0.0, -0e1, 1.0, 1E2, 1.5e-7, 0.1, 123456789012345678901234567890.5])",
      R"({"s": "-0", "d": "2024-10-05", "list": [-0]})",
      R"({"a": 1, "b": 2, "a": 3})",
      R"({"": "", "k": {"x": [], "y": {}}})",
      R"(["\u00e9\ud83d\ude00", "\ud800 lone", "tab\tin", "esc \" \\ \/ \b \f \n \r \t"])",
      "\xEF\xBB\xBF{\"bom\": 1}",
      "  \n\t{\"spaced\": true}  \n",
      "\"just text\"", "42", "null", "true",
      "", "{", "{\"a\": 1} x", "[1,]", "{'a': 1}", "[1 2]", "NaN", "[01]", "nul",
      "{\"bad\": \"\xFF\"}", "{\"control\": \"a\x01b\"}",
      nested(json_io::kMaxDepth - 1), nested(json_io::kMaxDepth), nested(json_io::kMaxDepth + 1), nested(300),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const auto quick = json_io::parse_quickly(text);
    const auto plain = json_io::parse(text);
    // Stops at a disagreement, so that both values exist when they are compared below.
    ASSERT_EQ(quick.has_value(), plain.has_value());
    if (quick) expect_same(*quick, *plain);
  }
}

}  // namespace
}  // namespace vt
