/*
 * Checks the readers that turn a loosely typed Json value into a number, a truth value or a text,
 * and the helpers that format values for messages. A reader either returns its value or throws
 * InputError, and the whole sentence of that error is compared, so a change of wording fails here.
 * The name handed to the reader opens the sentence and the refused value closes it.
 */
#include "common/input_values.hpp"

#include <gtest/gtest.h>

namespace vt::input {
namespace {

constexpr WholeRange kLimit{1, 1'000'000};

TEST(InputValues, WholeNumbersAreReadWholeOrRefusedWithASentence) {
  struct Case {
    const char* name;
    Json value;
    long long whole;        // read_whole_number's answer
    long long count;        // read_count's answer
    std::string refusal;    // both refuse with this sentence when not empty
    std::string whole_only; // read_whole_number alone refuses with this
  };
  const std::string range = " must be a whole number from 1 to 1,000,000, not ";
  const Case cases[] = {
      {"a JSON integer", Json(25), 25, 25, "", ""},
      {"a number without fraction", Json(25.0), 25, 25, "", ""},
      {"digits as text", Json("25"), 25, 25, "", ""},
      {"text with blanks and a plus", Json(" +25 "), 25, 25, "", ""},
      {"the top of the range", Json(1'000'000), 1'000'000, 1'000'000, "", ""},
      {"digits and letters", Json("3x"), 0, 0, "limit" + range + "\"3x\".", ""},
      {"letters", Json("abc"), 0, 0, "limit" + range + "\"abc\".", ""},
      {"true", Json(true), 0, 0, "limit" + range + "\"true\".", ""},
      {"a fraction", Json(2.5), 0, 0, "limit" + range + "\"2.5\".", ""},
      {"an exponent as text", Json("1e3"), 0, 0, "limit" + range + "\"1e3\".", ""},
      {"two signs", Json("+-3"), 0, 0, "limit" + range + "\"+-3\".", ""},
      {"1e19, past 64 bits", Json(1e19), 0, 0, "limit" + range + "\"1e+19\".", ""},
      {"2^64 - 1 unsigned", Json(18446744073709551615ULL), 0, 0,
       "limit" + range + "\"18446744073709551615\".", ""},
      {"19 digits of text", Json("9999999999999999999"), 0, 0, "limit" + range + "\"9999999999999999999\".", ""},
      {"above the range", Json(1'000'001), 0, 0, "limit" + range + "\"1000001\".", ""},
      {"null", Json(nullptr), 0, 0, "limit" + range + "\"null\".", ""},
      {"a list", Json::array({1}), 0, 0, "limit" + range + "\"[1]\".", ""},
      {"0 counts as the lowest", Json(0), 0, 1, "", "limit" + range + "\"0\"."},
      {"-1 counts as the lowest", Json("-1"), 0, 1, "", "limit" + range + "\"-1\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.refusal.empty()) {
      // Both readers must keep one signature and stay without overloads, or the element type of
      // this list cannot be deduced.
      for (auto read : {read_whole_number, read_count}) {
        try {
          read(c.value, "limit", kLimit);
          ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
          EXPECT_EQ(error.what(), c.refusal);
        }
      }
      // A refused row has no answers to compare; the zeros in its whole and count are not read.
      continue;
    }
    // read_count has to accept each row that gets here, even those read_whole_number refuses: 0
    // and "-1" both come back as 1, the low end of kLimit.
    EXPECT_EQ(read_count(c.value, "limit", kLimit), c.count);
    if (c.whole_only.empty()) {
      EXPECT_EQ(read_whole_number(c.value, "limit", kLimit), c.whole);
    } else {
      try {
        read_whole_number(c.value, "limit", kLimit);
        ADD_FAILURE() << "accepted";
      } catch (const InputError& error) {
        EXPECT_EQ(error.what(), c.whole_only);
      }
    }
  }
}

TEST(InputValues, TruthValuesAndTextsTakeOnlyTheirOwnKind) {
  EXPECT_TRUE(read_boolean(Json(true), "enabled"));
  EXPECT_FALSE(read_boolean(Json(false), "enabled"));
  // Nothing is converted to a truth value: the text "false" and the numbers 0 and 1 are refused
  // like null.
  for (const Json& bad : {Json("false"), Json(0), Json(1), Json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    try {
      read_boolean(bad, "enabled");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      EXPECT_EQ(error.what(), "enabled must be true or false, not \"" + shown_value(bad) + "\".");
    }
  }
  EXPECT_EQ(read_text(Json("s1"), "until"), "s1");
  // A number is accepted as text and comes back as its digits, while an object is refused and
  // shown as compact JSON without quotes around it.
  EXPECT_EQ(read_text(Json(12), "until"), "12");
  try {
    read_text(Json::object({{"a", 1}}), "until");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), R"(until must be a text, not {"a":1}.)");
  }
}

TEST(InputValues, ALongValueIsShownCutAtACharacter) {
  // This character takes two bytes, which tells a cut by characters from a cut by bytes: 70 of
  // them are 140 bytes, and the first 60, or 120 bytes, must survive whole before the dots.
  const std::string accented = "\xC3\xA9";
  std::string long_text;
  for (int i = 0; i < 70; ++i) long_text += accented;
  std::string first_sixty;
  for (int i = 0; i < 60; ++i) first_sixty += accented;
  EXPECT_EQ(shown_value(Json(long_text)), first_sixty + "...");
  // Exactly 60 characters is still short enough, so no dots are added.
  EXPECT_EQ(shown_value(Json(first_sixty)), first_sixty);
}

TEST(InputValues, DigitsAreGroupedInThrees) {
  // The last row is the lowest long long, which has no positive counterpart, so grouping cannot
  // simply negate the number first. It is written as a subtraction because its digits alone do not
  // fit a long long.
  const std::pair<long long, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {86400, "86,400"}, {1000000, "1,000,000"},
      {-10000, "-10,000"}, {-9223372036854775807LL - 1, "-9,223,372,036,854,775,808"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(grouped_digits(number), text) << number;
}

}  // namespace
}  // namespace vt::input
