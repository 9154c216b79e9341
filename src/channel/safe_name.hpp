#pragma once
// Names of the files and folders that the video analysis writes, made from channel names and
// video titles that come from the video sites.
#include <cstddef>
#include <string>
#include <string_view>

namespace vt::channel {

// `text` with every character but the ASCII letters and digits, space, ".", "_" and "-" left
// out, without leading dots or spaces (a name beginning with "." would be hidden from the
// document listing), cut to its first `max_chars` characters and trimmed; "video" when nothing
// is left. Never holds "/" or a name of its own ("." or "..").
std::string safe(std::string_view text, std::size_t max_chars = 80);

}  // namespace vt::channel
