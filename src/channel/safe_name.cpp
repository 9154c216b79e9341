/*
 * Turns arbitrary text into one plain file or folder name by filtering, stripping the front,
 * cutting and trimming, in that order.
 */
#include "channel/safe_name.hpp"

#include "common/text.hpp"

namespace vt::channel {

std::string safe(std::string_view text, std::size_t max_chars) {
  std::string kept;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == ' ' || c == '.' || c == '_' || c == '-';
    if (allowed) kept += c;
  }
  // Searched after the filter, which can bring a dot to the front: "/.a" is filtered to ".a" and
  // ends as "a".
  const std::size_t start = kept.find_first_not_of(". ");
  std::string name = start == std::string::npos ? std::string() : kept.substr(start, max_chars);
  // Trimmed after the cut, which may end on a space.
  name = vt::text::trim(name);
  return name.empty() ? "video" : name;
}

}  // namespace vt::channel
