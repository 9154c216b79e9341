// Bytes in a named character set as UTF-8.
#include "formats/text_decoding.hpp"

#include <gtest/gtest.h>

namespace vt::server {
namespace {

TEST(DecodeCharset, DecodesAndReplacesWhatItCannotRead) {
  EXPECT_EQ(decode_charset("caf\xE9", "iso-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(decode_charset("\x80", "windows-1252"), "\xE2\x82\xAC");
  EXPECT_EQ(decode_charset("a\xFF" "b", "utf-8"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode_charset("caf\xC3\xA9", "no-such-charset"), "caf\xC3\xA9");
  // Shift_JIS: a valid pair, then a lead byte with an invalid trail byte.
  EXPECT_EQ(decode_charset("\x82\xA0x\x81", "shift_jis"), "\xE3\x81\x82x\xEF\xBF\xBD");
  // A decoder that holds each letter back until it knows no combining mark follows.
  EXPECT_EQ(decode_charset("abc", "tcvn5712-1"), "abc");
  EXPECT_EQ(decode_charset("", "tcvn5712-1"), "");
}

}  // namespace
}  // namespace vt::server
