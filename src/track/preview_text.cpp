#include "track/preview_text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kLongLine = 80;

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

// The characters a file name stem keeps; everything else becomes a space. Compiled once.
const pcre2_code* unsafe_characters() {
  static const std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const char* pattern = R"([^\p{L}\p{N}_ .,()&'\-])";
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                         PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!compiled) throw std::logic_error("the file name pattern does not compile");
    return std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>(compiled, pcre2_code_free);
  }();
  return code.get();
}

std::string spaces_for_unsafe(const std::string& text) {
  std::vector<char> out(text.size() + 64);
  for (;;) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(
        unsafe_characters(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
        reinterpret_cast<PCRE2_SPTR>(" "), 1, reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) return std::string(out.data(), length);
    if (rc != PCRE2_ERROR_NOMEMORY) throw std::runtime_error("the name cannot be cleaned");
    out.resize(length);
  }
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
  std::size_t from = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (utf8::count_chars(lines[i]) >= kLongLine && !is_sponsor_line(lines[i])) {
      from = i;
      break;
    }
  }
  std::string joined;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += ' ';
    joined += lines[i];
    if (joined.size() > n * 4) break;  // enough for n characters of any script
  }
  return utf8::first_chars(joined, n);
}

std::size_t word_count(std::string_view text) {
  const std::string collapsed = collapse_space(text);
  if (collapsed.empty()) return 0;
  return static_cast<std::size_t>(std::count(collapsed.begin(), collapsed.end(), ' ')) + 1;
}

long long report_estimate(std::size_t chars) {
  return static_cast<long long>(std::min(chars, kReportInputChars) / 4 + 2500);
}

std::string safe_name(std::string_view text, std::size_t n) {
  const std::string cleaned =
      vt::text::trim(collapse_space(spaces_for_unsafe(utf8::repair(text))));
  std::string name = vt::text::trim(utf8::first_chars(cleaned, n));
  return name.empty() ? "Collected" : name;
}

}  // namespace vt::track
