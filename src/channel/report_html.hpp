#pragma once
// Text as it enters a report page: escaped for text and attributes, addresses linked only when
// they are web addresses, pictures shown only when they are JPEG data addresses.
#include <string>
#include <string_view>

namespace vt::channel {

// & < > " and ' as character references (' as &#x27;), for text and attribute values alike.
std::string esc(std::string_view text);

// True for an http:// or https:// address (letter case of the scheme aside) holding no white
// space, quote or angle bracket; only such addresses become links on the pages.
bool is_web_address(std::string_view address);

// True for "data:image/jpeg;base64," followed by Base64 only; only such pictures are shown.
bool is_jpeg_data(std::string_view address);

// `<a href="address" target="_blank" rel="noopener">label_html</a>` for a web address, else the
// label alone. `label_html` is already markup.
std::string link(std::string_view address, std::string_view label_html,
                 std::string_view attributes = {});

}  // namespace vt::channel
