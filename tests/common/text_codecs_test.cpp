/*
 * Checks small text helpers with fixed inputs and known answers: the comparison of secrets,
 * digests, base64 in both alphabets, and the decoding and splitting of URLs. Most rows probe an
 * edge, such as missing padding, a broken escape or an empty text.
 */
#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "common/url.hpp"

namespace vt {
namespace {

TEST(ConstantTimeEquals, ComparesWholeTexts) {
  struct Case {
    const char* secret;
    const char* given;
    bool equal;
  };
  // A text that is merely the beginning of the other must not pass, whichever of the two is
  // shorter.
  const Case cases[] = {
      {"abc", "abc", true},  {"abc", "abd", false}, {"abc", "ab", false},
      {"abc", "abcd", false}, {"abc", "", false},   {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.secret) + " / " + c.given);
    EXPECT_EQ(crypto::constant_time_equals(c.secret, c.given), c.equal);
  }
}

TEST(Crypto, DigestsAndBase64) {
  EXPECT_EQ(crypto::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(crypto::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Fed in pieces, the digest is that of the whole.
  crypto::Sha256 pieces;
  // The empty piece in the middle must leave the digest unchanged.
  for (const char* piece : {"a", "", "bc"}) pieces.update(piece);
  EXPECT_EQ(pieces.hex_digest(), crypto::sha256_hex("abc"));
  // The two bytes split into the six-bit values 62, 63 and 60, so both characters that differ
  // between the alphabets appear, followed by padding.
  EXPECT_EQ(crypto::base64("\xfb\xff"), "+/8=");
  EXPECT_EQ(crypto::base64url("\xfb\xff"), "-_8=");
  // Seven characters lack their closing "=", and decoding accepts that; a blank inside the text is
  // refused.
  EXPECT_EQ(crypto::base64_decode("aGVsbG8"), "hello");
  EXPECT_THROW(crypto::base64_decode("a b"), std::invalid_argument);
  // The per-launch token: 24 random bytes give 32 URL-safe characters.
  std::string token = crypto::base64url(crypto::random_bytes(24));
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(Url, DecodesAndSplitsQueries) {
  // Broken escapes stay as written: "zz" is not hexadecimal and "%4" is one digit short.
  EXPECT_EQ(url::percent_decode("a%20b%2Fc%zz%4"), "a b/c%zz%4");
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(url::percent_decode("%00x"), std::string("\0x", 2));
  // The second argument names characters to leave alone, here the slash.
  EXPECT_EQ(url::percent_encode("a b/é", "/"), "a%20b/%C3%A9");
  auto [path, query] = url::split_target("/qvl/local/open-external?to=https%3A%2F%2Fx&y=1");
  EXPECT_EQ(path, "/qvl/local/open-external");
  // The query is still encoded after the split, so an escaped "&" inside a value cannot be taken
  // for a separator.
  EXPECT_EQ(query, "to=https%3A%2F%2Fx&y=1");
  EXPECT_EQ(url::query_value(query, "to").value_or(""), "https://x");
  EXPECT_EQ(url::query_value("a=&a=2", "a").value_or(""), "2");  // blank values are skipped
  EXPECT_EQ(url::query_value("q=a+b", "q").value_or(""), "a b");
  EXPECT_FALSE(url::query_value("x=1", "to"));
}

}  // namespace
}  // namespace vt
