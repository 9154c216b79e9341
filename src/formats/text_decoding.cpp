/*
 * Turns bytes into UTF-8 along two separate paths: one goes by the byte order mark, the other by a
 * character set name handed to iconv. Both fall back to utf8::repair when nothing points to
 * another encoding, and bad input leads to replacement characters rather than an error.
 */
#include "formats/text_decoding.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::server {
namespace {

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads the two bytes at `k`, so the caller must make sure that `k + 1` is still inside.
  const auto unit = [&](std::size_t k) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[k]);
    const auto b = static_cast<unsigned char>(bytes[k + 1]);
    return little_endian ? (b << 8) | a : (a << 8) | b;
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        // A high surrogate needs a low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600. If the next unit is something else it is not consumed, and the loop
        // decodes it on its own.
        const std::uint32_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      out += utf8::kReplacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += utf8::kReplacement;
    } else {
      utf8::append(out, u);
    }
  }
  if (i < bytes.size()) out += utf8::kReplacement;  // an odd last byte
  return out;
}

}  // namespace

std::string decode_text(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return decode_utf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return decode_utf16(bytes.substr(2), false);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return utf8::repair(bytes);
}

namespace {

bool is_utf8_name(std::string_view name) {
  const std::string lower = vt::text::ascii_lower(name);
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

std::string decode_charset(std::string_view bytes, std::string_view charset) {
  if (is_utf8_name(charset)) return utf8::repair(bytes);
  const std::string name(charset);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::repair(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[16384];
  // What a decoder that waits for a possible combining mark still holds, written out; this
  // also sets it back to its first state.
  const auto flush = [&] {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
  };
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    // E2BIG only means that the buffer is full; it was emptied above, and iconv has moved `in` and
    // `in_left` past what it converted, so the loop just goes on.
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: one undecodable byte (or a sequence cut short at the end).
    flush();
    out += utf8::kReplacement;
    ++in;
    --in_left;
  }
  // Without this last call, a character the decoder still holds at the end of the input would be
  // lost.
  flush();
  iconv_close(cd);
  return out;
}

}  // namespace vt::server
