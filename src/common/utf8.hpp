#pragma once
// UTF-8: the one decoder, validator and repairer, and the one way to count and cut text by
// characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::utf8 {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends the UTF-8 form of a code point.
void append(std::string& out, std::uint32_t code_point);

// One character read from UTF-8 text.
struct Decoded {
  std::uint32_t code_point;  // U+FFFD when the bytes are ill-formed
  // The bytes read: the whole sequence; or, when it is ill-formed, its maximal subpart (the
  // longest start of a well-formed sequence there, at least 1 byte), the bytes that one U+FFFD
  // stands for as Unicode recommends (and as ICU decodes).
  std::size_t length;
  bool valid;
};

// The character that starts at `text[pos]` (`pos` < `text.size()`). Well-formed is the shortest
// form of a Unicode scalar value: overlong forms, surrogates (U+D800 to U+DFFF), values beyond
// U+10FFFF and sequences cut short are not.
Decoded decode_at(std::string_view text, std::size_t pos);

// True when the bytes are well-formed UTF-8 (the empty text is).
bool is_valid(std::string_view bytes);

// Bytes as UTF-8 text: well-formed sequences kept, every ill-formed one replaced by U+FFFD, one
// for each maximal subpart ("\xE2\x82" gives one, the surrogate "\xED\xA0\x80" three).
std::string repair(std::string_view bytes);

// Bytes as UTF-8 text with every ill-formed sequence (each maximal subpart) left out.
std::string drop_invalid(std::string_view bytes);

// Counting and cutting by characters. These look at the kind of each byte only: a character
// begins at every byte that is not a continuation byte (10xxxxxx). On well-formed text that
// counts code points and never cuts inside a sequence; ill-formed text is cut the same way and
// is not repaired.

// True for a continuation byte (10xxxxxx), one that begins no character.
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The number of characters (code points) of UTF-8 text.
std::size_t count_chars(std::string_view text);

// The first `max_chars` characters; `cut` (when given) tells whether anything was left out.
std::string first_chars(std::string_view text, std::size_t max_chars, bool* cut = nullptr);

// The last `max_chars` characters.
std::string last_chars(std::string_view text, std::size_t max_chars);

// The longest start of the text of at most `max_bytes` bytes that ends where a character ends.
std::string first_bytes(std::string_view text, std::size_t max_bytes);

// The longest end of the text of at most `max_bytes` bytes that begins where a character begins.
std::string last_bytes(std::string_view text, std::size_t max_bytes);

// The text in consecutive pieces of `piece_chars` characters (`piece_chars` > 0), the last one
// shorter when the count does not divide; the empty text gives no pieces. The pieces view
// `text`.
std::vector<std::string_view> split_chars(std::string_view text, std::size_t piece_chars);

}  // namespace vt::utf8
