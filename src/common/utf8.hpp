#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vt::utf8 {

// Appends the UTF-8 form of a code point.
void append(std::string& out, std::uint32_t code_point);

// The code point that starts at `text[pos]` and its length in bytes; length 0 when no
// well-formed sequence starts there (overlong forms, surrogates and values beyond U+10FFFF
// included).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t pos);

}  // namespace vt::utf8
