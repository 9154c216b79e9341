/*
 * Encodes code points, and decodes, repairs and cuts UTF-8 text. is_valid, drop_invalid and repair
 * walk the text through decode_at, whose length is at least 1 even for ill-formed bytes, so their
 * loops always advance. The counting and cutting functions do not decode; they only look for bytes
 * that begin a character.
 */
#include "common/utf8.hpp"

namespace vt::utf8 {

// Splits the code point into groups of six bits, the lowest last, behind a lead byte that marks
// the length: U+20AC gives E2 82 AC. The value is not checked, so the caller answers for it being
// a scalar value.
void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  // The well-formed sequences (Unicode's table 3-7): the lead byte fixes the length and the
  // range of the second byte; every later byte is 80..BF.
  std::size_t length;
  std::uint32_t cp;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  // On failure `k` bytes have fitted so far, which is the maximal subpart: E2 82 at the end of the
  // text gives length 2. The byte that did not fit is not consumed, so the next call can decode it
  // afresh.
  for (std::size_t k = 1; k < length; ++k) {
    if (pos + k >= text.size()) return {0xFFFD, k, false};
    const unsigned char next = byte(pos + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {0xFFFD, k, false};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length, true};
}

bool is_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string drop_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded decoded = decode_at(bytes, pos);
    if (decoded.valid) out.append(bytes.substr(pos, decoded.length));
    pos += decoded.length;
  }
  return out;
}

std::string repair(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out += kReplacement;
    }
    i += d.length;
  }
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (!is_continuation(c)) ++n;
  return n;
}

std::string first_chars(std::string_view text, std::size_t max_chars, bool* cut) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Tested only where a further character begins, so a text of exactly `max_chars` characters
    // comes back whole with `cut` false.
    if (chars == max_chars) {
      if (cut) *cut = true;
      return std::string(text.substr(0, i));
    }
    ++chars;
  }
  if (cut) *cut = false;
  return std::string(text);
}

std::string last_chars(std::string_view text, std::size_t max_chars) {
  const std::size_t total = count_chars(text);
  if (total <= max_chars) return std::string(text);
  // Counts the character starts passed: with 5 characters and 2 wanted, the copy begins where
  // `starts` is 3, at the fourth character.
  std::size_t starts = 0;
  for (std::size_t at = 0; at < text.size(); ++at)
    if (!is_continuation(text[at]) && starts++ == total - max_chars)
      return std::string(text.substr(at));
  // Reached only when `max_chars` is 0, since no start has the index `total`.
  return "";
}

std::string first_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is the first byte left out, and it exists because the text is longer than the limit.
  // With 61 E2 82 AC and a limit of 3, `cut` goes back from 3 to 1 and only "a" is kept.
  std::size_t cut = max_bytes;
  while (cut > 0 && is_continuation(text[cut])) --cut;
  return std::string(text.substr(0, cut));
}

std::string last_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Moving forward can only shorten the result: E2 82 AC 61 with a limit of 3 starts at byte 1,
  // skips 82 and AC and gives "a".
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation(text[start])) ++start;
  return std::string(text.substr(start));
}

std::vector<std::string_view> split_chars(std::string_view text, std::size_t piece_chars) {
  std::vector<std::string_view> pieces;
  // `start` is where the open piece begins and `chars` its characters so far. A piece is closed
  // only when the next character begins, so an exact fit leaves no empty piece behind.
  std::size_t start = 0, chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (chars == piece_chars) {
      pieces.push_back(text.substr(start, i - start));
      start = i;
      chars = 0;
    }
    ++chars;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace vt::utf8
