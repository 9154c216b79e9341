#pragma once
// HTML character references in text taken from web pages and caption files.
#include <string>
#include <string_view>

namespace vt::formats {

// `text` with its character references resolved: "&#65;" and "&#x41;" (a reference to 0, a
// surrogate or a value beyond U+10FFFF gives U+FFFD) and the named references of HTML 4
// ("&amp;", "&nbsp;", "&eacute;", ...) plus "&apos;", each ended by ";". Anything else stays
// as it is.
std::string resolve_character_references(std::string_view text);

}  // namespace vt::formats
