/*
 * Scans the text from left to right and copies whatever lies between references unchanged. The
 * stretch from each "&" to the next ";" is tried as a numeric reference, as "apos" or as a name in
 * libxml2's HTML entity table. What was written out is not scanned again, so "&amp;lt;" gives
 * "&lt;" and not "<".
 */
#include "formats/html_entities.hpp"

#include <libxml/HTMLparser.h>

#include <cstdint>
#include <optional>

#include "common/utf8.hpp"

namespace vt::formats {
namespace {

constexpr std::size_t kLongestName = 32;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code point of a numeric reference's digits ("65", "x41"); nothing when malformed.
std::optional<std::uint32_t> numeric_value(std::string_view digits) {
  bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  // Eight digits at most, leading zeros included, keep the sum below within 32 bits: "xFFFFFFFF"
  // just fits.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (hex ? !is_hex_digit(c) : !(c >= '0' && c <= '9')) return std::nullopt;
    int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string resolve_character_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    std::size_t semicolon = text.find(';', amp + 1);
    if (semicolon == std::string_view::npos || semicolon - amp - 1 > kLongestName) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
    bool resolved = false;
    if (!name.empty() && name[0] == '#') {
      if (auto value = numeric_value(name.substr(1))) {
        bool usable = *value != 0 && *value <= 0x10FFFF && (*value < 0xD800 || *value > 0xDFFF);
        if (usable) {
          vt::utf8::append(out, *value);
        } else {
          out += vt::utf8::kReplacement;
        }
        resolved = true;
      }
    } else if (name == "apos") {
      out += '\'';
      resolved = true;
    } else if (!name.empty()) {
      std::string key(name);
      if (const htmlEntityDesc* entity =
              htmlEntityLookup(reinterpret_cast<const xmlChar*>(key.c_str()))) {
        vt::utf8::append(out, entity->value);
        resolved = true;
      }
    }
    if (resolved) {
      pos = semicolon + 1;
    } else {
      // Only the "&" is consumed, so a reference inside the failed stretch is still found: in "a &
      // b &lt; c" the first try is " b &lt", which names nothing, and the next one resolves
      // "&lt;".
      out += '&';
      pos = amp + 1;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace vt::formats
