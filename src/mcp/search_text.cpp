/*
 * Lower-cases text through ICU and cuts it into words in one forward pass over its code points,
 * keeping no state between calls.
 */
#include "mcp/search_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::mcp {

std::string lower_case(std::string_view text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the process's language settings; under Turkish
  // rules "I" would not become "i".
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto [code_point, length, valid] = utf8::decode_at(text, at);
    // An ill-formed sequence never counts as space, so it stays part of the word around it.
    const bool space = valid && text::is_space(code_point, text::Space::unicode);
    if (space && in_word) words.emplace_back(text.substr(word_start, at - word_start));
    if (!space && !in_word) word_start = at;
    in_word = !space;
    at += length;
  }
  if (in_word) words.emplace_back(text.substr(word_start));
  return words;
}

}  // namespace vt::mcp
