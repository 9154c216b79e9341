#pragma once
// Turning a file's bytes into UTF-8 text for previews, and cutting text by characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace vt::server {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text with every undecodable byte sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Bytes as UTF-8 text: UTF-16 when they begin with a byte order mark FF FE or FE FF, else
// UTF-8 with a leading byte order mark dropped. Undecodable bytes become U+FFFD.
std::string decode_text(std::string_view bytes);

// The number of characters (code points) of UTF-8 text.
std::size_t count_chars(std::string_view text);

// The first `max_chars` characters of UTF-8 text; `cut` tells whether anything was left out.
std::string first_chars(std::string_view text, std::size_t max_chars, bool* cut = nullptr);

}  // namespace vt::server
