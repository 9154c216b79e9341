#pragma once
// Names that users type or send for files and folders: trimming and the checks that every
// writer of a new name applies.
#include <string>
#include <string_view>

namespace vt::server::file_names {

// UTF-8 text without white space at either end: ASCII white space and the Unicode space
// characters (no-break space, the typographic spaces, ideographic space, line and paragraph
// separators).
std::string trim_space(std::string_view text);

// True when the text holds a control character (U+0000 to U+001F, or U+007F), which no file
// name should carry: a NUL would cut the name the system sees short.
bool holds_control_characters(std::string_view text);

}  // namespace vt::server::file_names
