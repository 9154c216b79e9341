#pragma once
// Trimming of keys and codes that users paste or services hand out.
#include <string>
#include <string_view>

namespace vt::server {

// The text without ASCII white space at either end.
inline std::string trim_white_space(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

}  // namespace vt::server
