/*
 * Trims ASCII and Unicode white space from UTF-8 text and detects control characters, working on
 * bytes without decoding them.
 */
#include "workspace/file_names.hpp"

#include <array>
#include <cstdint>

namespace vt::server::file_names {
namespace {

// Each entry is the whole UTF-8 sequence of one character, so a match never removes part of a
// character.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
         (c >= '\x1c' && c <= '\x1f');
}

// The length of the white space that `text` begins with (one character), 0 when none.
std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (auto space : kUnicodeSpaces)
    if (text.substr(0, space.size()) == space) return space.size();
  return 0;
}

// Compares whole sequences from the end, lead byte included, so the last bytes of another
// character in valid UTF-8 do not match.
std::size_t space_at_end(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  for (auto space : kUnicodeSpaces)
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space)
      return space.size();
  return 0;
}

}  // namespace

// Takes one character off per round until none matches; text of white space alone becomes "".
std::string trim_space(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return std::string(text);
}

bool holds_control_characters(std::string_view text) {
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as below 0x20
    // without this cast.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace vt::server::file_names
