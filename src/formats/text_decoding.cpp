#include "formats/text_decoding.hpp"

#include "common/utf8.hpp"

#include <cstdint>

namespace vt::server {
namespace {

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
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

}  // namespace vt::server
