#pragma once
// Turning a file's bytes into UTF-8 text for previews.
#include <string>
#include <string_view>

namespace vt::server {

// Bytes as UTF-8 text: UTF-16 when they begin with a byte order mark FF FE or FE FF, else
// UTF-8 with a leading byte order mark dropped. Undecodable bytes become U+FFFD.
std::string decode_text(std::string_view bytes);

}  // namespace vt::server
