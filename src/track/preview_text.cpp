/*
 * Turns item text into the small pieces a preview needs: an excerpt, a word count, a token
 * estimate and a file name stem. The functions keep no state between calls and do not depend on
 * each other. Lengths are cut and compared in UTF-8 characters rather than bytes, so a cut does
 * not split a character.
 */
#include "track/preview_text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/text.hpp"
#include "common/text_pattern.hpp"
#include "common/utf8.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kLongLine = 80;

// Tests the very start of the line in exact letter case, so the caller trims the line first.
bool is_markup_line(std::string_view line) {
  static constexpr std::array<std::string_view, 6> kStarts = {"[![", "![", "<img", "<p align",
                                                              "<a href", "<div"};
  return std::any_of(kStarts.begin(), kStarts.end(),
                     [&](std::string_view start) { return line.starts_with(start); });
}

bool is_sponsor_line(std::string_view line) {
  static constexpr std::array<std::string_view, 5> kStarts = {"sponsored", "advertisement",
                                                              "subscribe", "sign up", "cookie"};
  return std::any_of(kStarts.begin(), kStarts.end(), [&](std::string_view start) {
    return vt::text::starts_with_ignoring_case(line, start);
  });
}

// Every character a file name stem does not keep becomes a space (ill-formed bytes are
// repaired first, so none of them survive into a name).
std::string spaces_for_unsafe(const std::string& text) {
  static const TextPattern unsafe(R"([^\p{L}\p{N}_ .,()&'\-])");
  return unsafe.replace_all(utf8::repair(text), " ");
}

}  // namespace

std::string snippet(std::string_view text, std::size_t n) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = vt::text::trim_view(text.substr(start, end - start));
    if (!line.empty() && !is_markup_line(line)) lines.push_back(line);
    start = end + 1;
  }
  // Stays 0 when no line qualifies, so a text of short lines starts at its first kept line.
  std::size_t from = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (utf8::count_chars(lines[i]) >= kLongLine && !is_sponsor_line(lines[i])) {
      from = i;
      break;
    }
  }
  std::string joined;
  // The sponsor test only chooses the starting line; such lines further down are kept, and so are
  // short ones.
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += ' ';
    joined += lines[i];
    // A UTF-8 character takes at most 4 bytes, so for 420 characters joining can stop once 1680
    // bytes are passed.
    if (joined.size() > n * 4) break;  // enough for n characters of any script
  }
  return utf8::first_chars(joined, n);
}

std::size_t word_count(std::string_view text) {
  const std::string collapsed = collapse_space(text);
  if (collapsed.empty()) return 0;
  // Words are one more than the single spaces left between them: "a  b\nc" collapses to "a b c",
  // two spaces and so three words. Empty text has returned already, or it would count as one.
  return static_cast<std::size_t>(std::count(collapsed.begin(), collapsed.end(), ' ')) + 1;
}

long long report_estimate(std::size_t chars) {
  // One token for four characters, plus a fixed 2500. Below the cap, 8000 characters give 2000 +
  // 2500 = 4500, and an empty text still gives 2500.
  return static_cast<long long>(std::min(chars, kReportInputChars) / 4 + 2500);
}

std::string safe_name(std::string_view text, std::size_t n) {
  const std::string cleaned =
      vt::text::trim(collapse_space(spaces_for_unsafe(utf8::repair(text))));
  // Trimmed again because the cut can fall right after a space.
  std::string name = vt::text::trim(utf8::first_chars(cleaned, n));
  return name.empty() ? "Collected" : name;
}

}  // namespace vt::track
