#include "mcp/search_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vt::mcp {
namespace {

// Calls `on_char(start, end, is_space)` for each code point of UTF-8 text.
template <class F>
void each_char(std::string_view text, F on_char) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    on_char(static_cast<std::size_t>(start), static_cast<std::size_t>(at),
            c >= 0 && u_isUWhiteSpace(c));
  }
}

}  // namespace

std::string lower_case(std::string_view text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::string trim_space(std::string_view text) {
  std::size_t first = text.size(), last = 0;
  each_char(text, [&](std::size_t start, std::size_t end, bool space) {
    if (space) return;
    if (first == text.size()) first = start;
    last = end;
  });
  return first == text.size() ? std::string() : std::string(text.substr(first, last - first));
}

bool is_blank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t word_start = 0;
  bool in_word = false;
  each_char(text, [&](std::size_t start, std::size_t, bool space) {
    if (space && in_word) words.emplace_back(text.substr(word_start, start - word_start));
    if (!space && !in_word) word_start = start;
    in_word = !space;
  });
  if (in_word) words.emplace_back(text.substr(word_start));
  return words;
}

}  // namespace vt::mcp
