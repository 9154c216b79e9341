/*
 * Trims, splits, changes case and strips tags in UTF-8 text. The Unicode-aware functions walk it
 * with utf8::decode_at and ask is_space about each valid code point; bytes that do not decode
 * count as content. With Space::ascii, trimming and the blank test search for the bytes of
 * kAsciiSpace instead. Functions that return a string_view point into the caller's text, which
 * must outlive the result.
 */
#include "common/text.hpp"

#include "common/utf8.hpp"

namespace vt::text {

bool is_space(std::uint32_t cp, Space space) {
  if (cp == ' ' || (cp >= '\t' && cp <= '\r')) return true;
  if (space == Space::ascii) return false;
  // Only this mode counts 0x1C to 0x1F as space; the code points below apply to it as well.
  if (space == Space::unicode_and_separators && cp >= 0x1C && cp <= 0x1F) return true;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_view(std::string_view text, Space space) {
  if (space == Space::ascii) return trim_chars(text, kAsciiSpace);
  // `first` equal to the size means no content seen yet, while `end` moves past each content
  // character, so inner spaces stay: " a b " ends with first 1 and end 4, giving "a b".
  std::size_t first = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto d = utf8::decode_at(text, at);
    if (!d.valid || !is_space(d.code_point, space)) {
      if (first == text.size()) first = at;
      end = at + d.length;
    }
    at += d.length;
  }
  return first == text.size() ? std::string_view() : text.substr(first, end - first);
}

std::string trim(std::string_view text, Space space) { return std::string(trim_view(text, space)); }

bool is_blank(std::string_view text, Space space) {
  if (space == Space::ascii) return text.find_first_not_of(kAsciiSpace) == std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const auto d = utf8::decode_at(text, at);
    if (!d.valid || !is_space(d.code_point, space)) return false;
    at += d.length;
  }
  return true;
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view trim_end_chars(std::string_view text, std::string_view chars) {
  const auto last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool has_control_chars(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Byte loops without branches, which the compiler vectorises.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // Keeps the indexing below within `text`; an empty prefix matches any text.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

namespace {

// The length in bytes of the white-space character at `pos`, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  const auto decoded = utf8::decode_at(text, pos);
  return decoded.valid && is_space(decoded.code_point, Space::unicode_and_separators)
             ? decoded.length
             : 0;
}

}  // namespace

// Empty pieces are kept, so n separators give n + 1 pieces: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty piece.
std::vector<std::string_view> split_view(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> comma_list(std::string_view text) {
  std::vector<std::string> items;
  for (std::string_view piece : split_view(text, ',')) {
    std::string item = ascii_lower(trim_view(piece));
    // Tested after trimming, so " A, ,b" gives "a" and "b"; order and duplicates stay.
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

std::string collapse_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (std::size_t length = space_at(text, pos)) {
      // The run is only noted here and written as one space before the next content, so leading
      // and trailing runs vanish.
      pending_space = !out.empty();
      pos += length;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // Copying a single byte can leave `pos` inside a multi-byte character; a continuation byte
    // alone is not valid UTF-8, so it is copied as content too.
    out += text[pos++];
  }
  return out;
}

std::string strip_tags(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t open = text.find('<');
  while (open != std::string_view::npos) {
    if (open + 1 < text.size() && text[open + 1] == '>') {  // "<>" is no tag
      // `pos` stays put, so the "<>" is copied with the text before the next tag: "x<>y<b>z" with
      // an empty replacement gives "x<>yz".
      open = text.find('<', open + 1);
      continue;
    }
    const std::size_t close = text.find('>', open + 1);
    // An unclosed "<" is kept along with everything after it.
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    out.append(replacement);
    pos = close + 1;
    open = text.find('<', pos);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace vt::text
