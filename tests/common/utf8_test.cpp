/*
 * Checks decoding, encoding, repairing, counting and cutting of UTF-8 in vt::utf8. The decoding
 * tests fix how many bytes belong to one character or one broken form, and the repair test builds
 * on the same rule for the number of replacements. The cutting tests then show that limits in
 * characters or bytes do not split a well-formed character. Traces show the input as hexadecimal,
 * since ill-formed bytes would not print readably.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vt::utf8 {
namespace {

// Bytes as hexadecimal, for traces.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // Without the cast, a byte such as C3 would be negative where char is signed, and the shift
    // would index before the table. As unsigned, C3 gives 12 and 3, hence "C3".
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
    out += ' ';
  }
  return out;
}

// A std::string, so that rows can join it with literals and with itself. The row "U+FFFD stays"
// pins its bytes to EF BF BD.
const std::string R(kReplacement);

TEST(Utf8Decode, ReadsOneCharacterOrItsMaximalSubpart) {
  // An ill-formed row expects U+FFFD and a length of at least 1, so a loop that steps by length
  // moves on. The row for U+FFFD itself has the same code point, so only `valid` tells a real one
  // from a broken form.
  struct Case {
    const char* name;
    std::string text;
    std::size_t pos;
    std::uint32_t code_point;
    std::size_t length;
    bool valid;
  };
  // A broken form is as long as the bytes that could still begin a character. E2 82 followed by E2
  // gives 2, because both bytes fit a three-byte form. E0 80 80 gives 1, because after E0 the
  // second byte must be A0 or higher. Likewise ED allows no second byte above 9F, and F4 none
  // above 8F.
  const Case cases[] = {
      {"ASCII", "A", 0, 'A', 1, true},
      {"NUL", std::string("\0", 1), 0, 0, 1, true},
      {"two bytes", "\xC3\xA9", 0, 0xE9, 2, true},
      {"the smallest two-byte form", "\xC2\x80", 0, 0x80, 2, true},
      {"three bytes", "\xE2\x82\xAC", 0, 0x20AC, 3, true},
      {"the smallest three-byte form", "\xE0\xA0\x80", 0, 0x800, 3, true},
      {"just below the surrogates", "\xED\x9F\xBF", 0, 0xD7FF, 3, true},
      {"U+FFFD itself", "\xEF\xBF\xBD", 0, 0xFFFD, 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4, true},
      {"the last code point", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
      {"inside a text", "a\xC3\xA9z", 1, 0xE9, 2, true},
      {"a stray continuation byte", "\x80", 0, 0xFFFD, 1, false},
      {"C0, never a lead byte", "\xC0\xAF", 0, 0xFFFD, 1, false},
      {"C1, never a lead byte", "\xC1\xBF", 0, 0xFFFD, 1, false},
      {"an overlong three-byte form", "\xE0\x80\x80", 0, 0xFFFD, 1, false},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0, 0xFFFD, 1, false},
      {"a surrogate", "\xED\xA0\x80", 0, 0xFFFD, 1, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0xFFFD, 1, false},
      {"F5, never a lead byte", "\xF5\x80\x80\x80", 0, 0xFFFD, 1, false},
      {"FF", "\xFF", 0, 0xFFFD, 1, false},
      {"a two-byte form cut short", "\xC3", 0, 0xFFFD, 1, false},
      {"a three-byte form cut short", "\xE2\x82", 0, 0xFFFD, 2, false},
      {"a four-byte form cut short", "\xF0\x9F\x98", 0, 0xFFFD, 3, false},
      {"a four-byte form broken by ASCII", "\xF0\x9F\x98" "A", 0, 0xFFFD, 3, false},
      {"a three-byte form broken by a lead byte", "\xE2\x82\xE2\x82\xAC", 0, 0xFFFD, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.text));
    const Decoded d = decode_at(c.text, c.pos);
    EXPECT_EQ(d.code_point, c.code_point);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
  }
}

TEST(Utf8Decode, EveryScalarValueGoesThereAndBack) {
  // Runs through 1,114,112 code points less the 2,048 surrogates, which are no scalar values and
  // have no UTF-8 form. The checks are ASSERT, so a fault stops at the first code point instead of
  // reporting up to a million failures.
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    append(bytes, cp);
    const Decoded d = decode_at(bytes, 0);
    ASSERT_TRUE(d.valid) << cp;
    ASSERT_EQ(d.code_point, cp);
    ASSERT_EQ(d.length, bytes.size()) << cp;
    ASSERT_EQ(count_chars(bytes), 1u) << cp;
  }
}

TEST(Utf8Repair, OneReplacementForEachMaximalSubpart) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // The number of replacements follows decode_at: E2 82 is one broken form of two bytes and gives
  // one R, while ED A0 80 breaks at each byte and gives three.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "plain", "plain"},
      {"well-formed of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"U+FFFD stays", "\xEF\xBF\xBD", R},
      {"one invalid byte", "\xFF", R},
      {"two stray continuation bytes", "\x80\x80", R + R},
      {"cut short at the end", "a\xC3", "a" + R},
      {"a three-byte form cut short: one replacement", "\xE2\x82", R},
      {"a four-byte form cut short: one replacement", "\xF0\x9F\x98", R},
      {"a broken form, then a whole one", "\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"a surrogate: one for each byte", "\xED\xA0\x80", R + R + R},
      {"an overlong form: one for each byte", "\xC0\xAF", R + R},
      {"beyond U+10FFFF: one for each byte", "\xF4\x90\x80\x80", R + R + R + R},
      {"a broken form inside text", "x\xF0\x9F\x98y", "x" + R + "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.bytes));
    EXPECT_EQ(repair(c.bytes), c.text);
    // Repairing must leave well-formed bytes as they are and must change ill-formed ones, so
    // comparing the two columns yields the expected validity.
    EXPECT_EQ(is_valid(c.bytes), c.bytes == c.text);
    EXPECT_TRUE(is_valid(repair(c.bytes)));
    // Dropping leaves out exactly what repairing replaces.
    std::string dropped = c.text;
    // An R that was already in the input is a real character and must survive dropping. This works
    // as long as no row mixes a real U+FFFD with broken bytes, since erasing could not tell the
    // two apart.
    if (c.bytes.find(R) == std::string::npos) {
      // The search starts again after each erase, and each erase shortens the string, so the loop
      // ends. "a" + R becomes "a", as expected for the bytes 61 C3.
      for (auto at = dropped.find(R); at != std::string::npos; at = dropped.find(R)) dropped.erase(at, R.size());
    }
    EXPECT_EQ(drop_invalid(c.bytes), dropped);
  }
}

TEST(Utf8Cut, CountsAndCutsByCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    std::string first_two, last_two;
    bool cut;
  };
  // A character is counted at each byte that is no continuation byte. So "a", E2, "b", "c" count
  // as 4, and 80 80 "a" "b" count as 2, with the leading strays kept in both cuts. Literals are
  // split before "ab" and "bc" because a hexadecimal escape would swallow those letters as digits.
  const Case cases[] = {
      {"empty", "", 0, "", "", false},
      {"ASCII", "abc", 3, "ab", "bc", true},
      {"exactly two", "ab", 2, "ab", "ab", false},
      {"one", "a", 1, "a", "a", false},
      {"two bytes each", "\xC3\xA9\xC3\xA8\xC3\xAA", 3, "\xC3\xA9\xC3\xA8", "\xC3\xA8\xC3\xAA", true},
      {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3, "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC\xE8\xAA\x9E", true},
      {"four bytes", "\xF0\x9F\x98\x80x\xF0\x9F\x98\x81", 3, "\xF0\x9F\x98\x80x", "x\xF0\x9F\x98\x81", true},
      // Ill-formed text is cut at lead bytes, as it is: stray continuation bytes go with the
      // character before them.
      {"stray continuation bytes", "\x80\x80" "ab", 2, "\x80\x80" "ab", "\x80\x80" "ab", false},
      {"a lead byte without its continuation", "a\xE2" "bc", 4, "a\xE2", "bc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.text));
    EXPECT_EQ(count_chars(c.text), c.count);
    // Starts as the opposite of what is expected, so a first_chars that never wrote the flag would
    // fail.
    bool cut = !c.cut;
    EXPECT_EQ(first_chars(c.text, 2, &cut), c.first_two);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(first_chars(c.text, 2), c.first_two);
    EXPECT_EQ(last_chars(c.text, 2), c.last_two);
    EXPECT_EQ(first_chars(c.text, c.count), c.text);
    EXPECT_EQ(last_chars(c.text, c.count), c.text);
  }
  // The flag starts false and must turn true, as there was text to cut. The next call finds it
  // true and must turn it back to false, because cutting empty text to nothing loses nothing.
  bool cut = false;
  EXPECT_EQ(first_chars("abc", 0, &cut), "");
  EXPECT_TRUE(cut);
  EXPECT_EQ(first_chars("", 0, &cut), "");
  EXPECT_FALSE(cut);
  EXPECT_EQ(last_chars("abc", 0), "");
}

TEST(Utf8Cut, CutsByBytesWithoutSplittingACharacter) {
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", grin = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::string first, last;
  };
  // A limit inside a character moves toward the kept part, so the result may be shorter than
  // allowed. For two euro signs (6 bytes) and a limit of 4, the first cut falls back from 4 to 3,
  // and the last one starts at 6 - 4 = 2 and moves up to 3.
  const Case cases[] = {
      {"empty", "", 0, "", ""},
      {"empty, room to spare", "", 5, "", ""},
      {"fits", "abc", 3, "abc", "abc"},
      {"ASCII", "abcdef", 4, "abcd", "cdef"},
      {"nothing", "abc", 0, "", ""},
      {"between characters", "a" + e_acute + "b", 3, "a" + e_acute, e_acute + "b"},
      {"inside a two-byte character", "a" + e_acute + "b", 2, "a", "b"},
      {"inside a three-byte character", euro + euro, 4, euro, euro},
      {"inside a three-byte character, one byte", euro, 1, "", ""},
      {"inside a four-byte character", "x" + grin + "y", 3, "x", "y"},
      {"inside a four-byte character, after its second byte", grin + grin, 6, grin, grin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.text));
    EXPECT_EQ(first_bytes(c.text, c.max_bytes), c.first);
    EXPECT_EQ(last_bytes(c.text, c.max_bytes), c.last);
    EXPECT_LE(first_bytes(c.text, c.max_bytes).size(), c.max_bytes);
    EXPECT_LE(last_bytes(c.text, c.max_bytes).size(), c.max_bytes);
  }
}

TEST(Utf8Cut, SplitsIntoPiecesOfCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t piece_chars;
    std::vector<std::string_view> pieces;
  };
  // Empty text gives no piece at all, unlike vt::text::split_view, which gives one empty piece.
  // Seven characters in threes give 3, 3 and 1.
  const Case cases[] = {
      {"empty", "", 3, {}},
      {"shorter than a piece", "ab", 3, {"ab"}},
      {"exactly one piece", "abc", 3, {"abc"}},
      {"a shorter last piece", "abcdefg", 3, {"abc", "def", "g"}},
      {"multi-byte characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"one character a piece", "a\xE2\x82\xAC", 1, {"a", "\xE2\x82\xAC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.text));
    EXPECT_EQ(split_chars(c.text, c.piece_chars), c.pieces);
  }
}

}  // namespace
}  // namespace vt::utf8
