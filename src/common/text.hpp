#pragma once
// Text helpers: white space and trimming, ASCII and control-character checks, and ASCII letter
// case. UTF-8 decoding and cutting by characters are in common/utf8.hpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::text {

// Which characters count as white space.
enum class Space {
  // The six ASCII ones, " \t\n\v\f\r": what the C library's isspace takes in the "C" locale.
  ascii,
  // Unicode's White_Space property (what ICU's u_isUWhiteSpace takes): the ASCII six, U+0085,
  // the no-break space U+00A0, U+1680, the typographic spaces U+2000 to U+200A, the line and
  // paragraph separators U+2028 and U+2029, U+202F, U+205F and the ideographic space U+3000.
  unicode,
  // `unicode` and the information separators U+001C to U+001F, which names the user types are
  // trimmed of as well.
  unicode_and_separators,
};

inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// True for one of the six ASCII white space characters.
inline bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when the code point is white space of that kind.
bool is_space(std::uint32_t code_point, Space space);

// UTF-8 text without white space of that kind at either end. Ill-formed bytes are no white
// space. `trim_view` views `text` (so it must not outlive a temporary it was given); `trim`
// copies.
std::string_view trim_view(std::string_view text, Space space = Space::ascii);
std::string trim(std::string_view text, Space space = Space::ascii);

// True when UTF-8 text holds nothing but white space of that kind (or nothing at all);
// ill-formed bytes are text.
bool is_blank(std::string_view text, Space space = Space::ascii);

// The text without any of the bytes in `chars` at either end, or at its end only; views `text`.
std::string_view trim_chars(std::string_view text, std::string_view chars);
std::string_view trim_end_chars(std::string_view text, std::string_view chars);

// True when every byte is ASCII (below 0x80); the empty text is.
bool is_ascii(std::string_view text);

// True when the text holds a control character U+0000 to U+001F or U+007F (the C1 controls,
// U+0080 to U+009F, do not count). No file name or header value should carry one: a NUL would
// cut short the name that the system sees.
bool has_control_chars(std::string_view text);

// ASCII letter case: A-Z and a-z change, every other byte (UTF-8 sequences included) stays.
inline char ascii_lower(char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + 32) : c;
}
inline char ascii_upper(char c) {
  return static_cast<unsigned char>(c - 'a') < 26 ? static_cast<char>(c - 32) : c;
}
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// True when `text` begins with `prefix`, ASCII letter case aside.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

// The pieces of `text` between the separators, empty ones included ("a,,b" gives three, the
// empty text one empty piece). The pieces view `text`.
std::vector<std::string_view> split_view(std::string_view text, char separator);

// The items of a comma-separated list, trimmed and in lower case, empty ones left out.
std::vector<std::string> comma_list(std::string_view text);

// Every run of white space (Space::unicode_and_separators) as one space, trimmed.
std::string collapse_space(std::string_view text);

// Every "<...>" tag (at least one character between the brackets) replaced by `replacement`.
std::string strip_tags(std::string_view text, std::string_view replacement = "");

}  // namespace vt::text
