#pragma once
// Turning bytes into UTF-8 text: a file's for previews, a fetched body's by its character set.
#include <string>
#include <string_view>

namespace vt::server {

// Bytes as UTF-8 text: UTF-16 when they begin with a byte order mark FF FE or FE FF, else
// UTF-8 with a leading byte order mark dropped. Undecodable bytes become U+FFFD.
std::string decode_text(std::string_view bytes);

// The bytes as UTF-8 in the named character set (an unknown name reads them as UTF-8); a byte
// the set cannot decode becomes U+FFFD and decoding goes on after it.
std::string decode_charset(std::string_view bytes, std::string_view charset);

}  // namespace vt::server
