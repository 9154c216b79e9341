/*
 * Checks the text helpers of vt::text: white space, trimming, ASCII case, control characters and
 * splitting. Apart from the last test, each one walks a table and hands the same row to one or
 * more helpers, so that functions which must agree are held against one expected value.
 * SCOPED_TRACE names the row, and the checks are EXPECT, so one failing row does not hide the rows
 * after it. Non-ASCII input is spelled as escaped UTF-8 bytes, which keeps the expected bytes
 * apart from the encoding of this source.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vt::text {
namespace {

// Gives traces a word for the enum value. There is no default label, so a compiler that warns
// about unhandled enumerators can point here when a kind is added.
const char* name_of(Space space) {
  switch (space) {
    case Space::ascii: return "ascii";
    case Space::unicode: return "unicode";
    case Space::unicode_and_separators: return "unicode_and_separators";
  }
  return "?";
}

TEST(TextSpace, EachKindTakesItsCharacters) {
  struct Case {
    std::uint32_t code_point;
    bool ascii, unicode, with_separators;
  };
  // The kinds nest: a character that is ASCII space here is also Unicode space, and Unicode space
  // also counts with separators. 0x85 enters at the second kind and 0x1C only at the third.
  const Case cases[] = {
      {' ', true, true, true},        {'\t', true, true, true},       {'\n', true, true, true},
      {'\v', true, true, true},       {'\f', true, true, true},       {'\r', true, true, true},
      {0x1C, false, false, true},     {0x1F, false, false, true},     {0x85, false, true, true},
      {0xA0, false, true, true},      {0x1680, false, true, true},    {0x2000, false, true, true},
      {0x200A, false, true, true},    {0x2028, false, true, true},    {0x2029, false, true, true},
      {0x202F, false, true, true},    {0x205F, false, true, true},    {0x3000, false, true, true},
      // Not white space of any kind: NUL, a letter, the other controls, the zero-width space,
      // the Mongolian vowel separator (no longer White_Space), the byte order mark.
      {0, false, false, false},       {'a', false, false, false},     {0x08, false, false, false},
      {0x0E, false, false, false},    {0x1B, false, false, false},    {0x21, false, false, false},
      {0x7F, false, false, false},    {0x84, false, false, false},    {0x200B, false, false, false},
      {0x180E, false, false, false},  {0xFEFF, false, false, false},  {0x10FFFF, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_point);
    EXPECT_EQ(is_space(c.code_point, Space::ascii), c.ascii);
    EXPECT_EQ(is_space(c.code_point, Space::unicode), c.unicode);
    EXPECT_EQ(is_space(c.code_point, Space::unicode_and_separators), c.with_separators);
  }
  // Ties the char version to the code point version for each byte value. Where char is signed,
  // bytes from 0x80 up arrive as negative values and still have to come out as no space.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(is_ascii_space(static_cast<char>(c)), is_space(static_cast<std::uint32_t>(c), Space::ascii));
  }
}

TEST(TextTrim, TrimsTheWhiteSpaceOfItsKind) {
  struct Case {
    const char* name;
    std::string text;
    Space space;
    std::string trimmed;
  };
  // Trimming goes by whole characters, not by bytes. In E2 80 20 C2 A0 the end loses C2 A0 and
  // then 20, and stops at E2 80, which is cut short and therefore text. A bare A0 at the start
  // stays too, since only C2 A0 together is a no-break space.
  const Case cases[] = {
      {"empty", "", Space::ascii, ""},
      {"empty, Unicode", "", Space::unicode, ""},
      {"all space", "   ", Space::ascii, ""},
      {"all six ASCII kinds", " \t\n\v\f\r x \t\n\v\f\r", Space::ascii, "x"},
      {"all six ASCII kinds, Unicode", " \t\n\v\f\r x \t\n\v\f\r", Space::unicode, "x"},
      {"inner space stays", "  two  words  ", Space::ascii, "two  words"},
      {"no space", "word", Space::ascii, "word"},
      {"one character", " x ", Space::ascii, "x"},
      {"no-break space is no ASCII space", "\xC2\xA0x\xC2\xA0", Space::ascii, "\xC2\xA0x\xC2\xA0"},
      {"no-break space", "\xC2\xA0x\xC2\xA0", Space::unicode, "x"},
      {"ideographic space around CJK", "\xE3\x80\x80\xE6\x97\xA5\xE6\x9C\xAC\xE3\x80\x80", Space::unicode,
       "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"next line, line and paragraph separators", "\xC2\x85\xE2\x80\xA8x\xE2\x80\xA9", Space::unicode, "x"},
      {"all Unicode space", "\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", Space::unicode, ""},
      {"zero-width space is no space", "\xE2\x80\x8Bx\xE2\x80\x8B", Space::unicode, "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"information separators, ASCII", "\x1C x \x1F", Space::ascii, "\x1C x \x1F"},
      {"information separators, Unicode", "\x1C x \x1F", Space::unicode, "\x1C x \x1F"},
      {"information separators, with separators", "\x1C x \x1F", Space::unicode_and_separators, "x"},
      {"multi-byte characters at the ends", " \xC3\xA9 x \xE2\x82\xAC ", Space::unicode, "\xC3\xA9 x \xE2\x82\xAC"},
      {"multi-byte characters at the ends, ASCII", " \xC3\xA9 x \xE2\x82\xAC ", Space::ascii,
       "\xC3\xA9 x \xE2\x82\xAC"},
      {"an invalid byte is text", " \xFF ", Space::unicode, "\xFF"},
      {"a truncated sequence is text", "\xC2", Space::unicode, "\xC2"},
      {"a truncated sequence before space", "\xE2\x80 \xC2\xA0", Space::unicode, "\xE2\x80"},
      {"a truncated no-break space is text", "x\xC2", Space::unicode, "x\xC2"},
      {"a stray continuation byte is text", "\xA0 x", Space::unicode, "\xA0 x"},
      {"an overlong space is text", "\xC0\xA0", Space::unicode, "\xC0\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + name_of(c.space));
    EXPECT_EQ(trim(c.text, c.space), c.trimmed);
    EXPECT_EQ(trim_view(c.text, c.space), c.trimmed);
    // Text is blank exactly when trimming with the same kind leaves nothing, so the expected
    // answer comes from the trimmed column.
    EXPECT_EQ(is_blank(c.text, c.space), c.trimmed.empty());
  }
}

TEST(TextTrim, BlankTextHoldsOnlyWhiteSpace) {
  struct Case {
    std::string text;
    Space space;
    bool blank;
  };
  // Empty text counts as blank. The same bytes can change sides with the kind: C2 A0 is blank for
  // Unicode but not for ASCII, and 1C only with separators.
  const Case cases[] = {
      {"", Space::ascii, true},
      {" \t\r\n\f\v", Space::ascii, true},
      {" . ", Space::ascii, false},
      {"\xC2\xA0", Space::ascii, false},
      {"\xC2\xA0", Space::unicode, true},
      {"\xE3\x80\x80 ", Space::unicode, true},
      {"\x1C", Space::unicode, false},
      {"\x1C", Space::unicode_and_separators, true},
      {"\xC2", Space::unicode, false},
      {"\xFF", Space::unicode_and_separators, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + name_of(c.space));
    EXPECT_EQ(is_blank(c.text, c.space), c.blank);
  }
}

TEST(TextTrim, TrimsChosenBytes) {
  // `chars` is a set of bytes, not a string to match: " \r\n" strips the whole tail of "line\r\n
  // \r\n", whatever the order of the bytes. `both` is expected from trim_chars and `end` from
  // trim_end_chars, which leaves the front alone.
  struct Case {
    std::string text, chars, both, end;
  };
  const Case cases[] = {
      {"", " .", "", ""},
      {" . ", " .", "", ""},
      {" .name. ", " .", "name", " .name"},
      {"//a/b//", "/", "a/b", "//a/b"},
      {"[::1]", "[]", "::1", "[::1"},
      {"line\r\n \r\n", " \r\n", "line", "line"},
      {"\txy\t", " \r\n", "\txy\t", "\txy\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_chars(c.text, c.chars), c.both);
    EXPECT_EQ(trim_end_chars(c.text, c.chars), c.end);
  }
}

TEST(TextCase, OnlyAsciiLettersChange) {
  struct Case {
    std::string text, lower, upper;
  };
  // Bytes from 0x80 up have to pass unchanged, or a multi-byte character would break: in C3 84
  // "rger" only the letters after the first character change. The row with a NUL gives its length,
  // because a string built from a plain literal would end at the NUL.
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 123", "hello, world 123", "HELLO, WORLD 123"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of A-Z and a-z
      {"\xC3\x84rger \xC3\xA9t\xC3\xA9", "\xC3\x84rger \xC3\xA9t\xC3\xA9", "\xC3\x84RGER \xC3\xA9T\xC3\xA9"},
      {"\xCE\xA3\xCE\xB1", "\xCE\xA3\xCE\xB1", "\xCE\xA3\xCE\xB1"},
      {std::string("a\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ascii_lower(c.text), c.lower);
    EXPECT_EQ(ascii_upper(c.text), c.upper);
  }
  // Covers each byte value for the single-character versions. The two cases lie 32 apart, so 'Z'
  // (90) becomes 'z' (122), while '[' (91) is already outside the range and stays.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(ascii_lower(c), b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c);
    EXPECT_EQ(ascii_upper(c), b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c);
  }
}

TEST(TextCase, PrefixesMatchIgnoringAsciiCase) {
  struct Case {
    std::string text, prefix;
    bool starts;
  };
  // A text shorter than the prefix does not match, and an empty prefix matches even empty text. In
  // the last row 84 and A4 differ by 0x20, just as 'A' and 'a' do, so folding that bit without
  // checking for a letter would match wrongly.
  const Case cases[] = {
      {"AM/PM", "am/pm", true}, {"a/p", "A/P", true},    {"Flow_x", "flow_", true},
      {"flo", "flow_", false},  {"", "", true},          {"x", "", true},
      {"\xC3\x84x", "\xC3\xA4", false},  // no case beyond ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.prefix);
    EXPECT_EQ(starts_with_ignoring_case(c.text, c.prefix), c.starts);
  }
}

TEST(TextBytes, AsciiAndControlCharacters) {
  struct Case {
    std::string text;
    bool ascii, control;
  };
  // The two answers are independent: a tab is ASCII and a control character, while C2 85 is
  // neither. The explicit length 4 keeps the NUL inside the string.
  const Case cases[] = {
      {"", true, false},
      {"plain text ~", true, false},
      {"caf\xC3\xA9", false, false},
      {"tab\there", true, true},
      {std::string("nul\0", 4), true, true},
      {"del\x7F", true, true},
      {"\x1F", true, true},
      {"\xC2\x85", false, false},  // a C1 control counts as no control character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_ascii(c.text), c.ascii);
    EXPECT_EQ(has_control_chars(c.text), c.control);
  }
}

TEST(TextPieces, SplitKeepsEmptyPiecesAndListsDropThem) {
  using Pieces = std::vector<std::string_view>;
  // There is one more piece than there are separators: two commas give three pieces, and empty
  // text gives one empty piece. The extra parentheses keep the commas inside the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(split_view("a,,b", ','), (Pieces{"a", "", "b"}));
  EXPECT_EQ(split_view("", ','), (Pieces{""}));
  EXPECT_EQ(split_view("line\n", '\n'), (Pieces{"line", ""}));
  // Four commas make five pieces here. They are trimmed and lowered, and the three that end up
  // empty are dropped, which leaves two.
  EXPECT_EQ(comma_list(" YouTube.com, ,youtu.be ,,"), (std::vector<std::string>{"youtube.com", "youtu.be"}));
  EXPECT_TRUE(comma_list("").empty());
}

}  // namespace
}  // namespace vt::text
