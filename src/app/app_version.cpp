/*
 * Reads the program's version and orders version texts. is_newer splits both texts with
 * version_parts and compares them part by part as digit strings, never converting to an integer,
 * so long numbers cannot overflow.
 */
#include "app/app_version.hpp"

#include <vector>

#include "common/files.hpp"
#include "common/text.hpp"

namespace vt::app {
namespace {

// The parts of a version without their leading zeros ("" is zero), or the single part 0.
std::vector<std::string_view> version_parts(std::string_view text) {
  // A malformed text counts as 0, so "abc" and "0" compare equal and "1" is newer than both.
  if (!is_version_text(text)) return {""};
  std::vector<std::string_view> parts;
  // For "1.04.0" the parts are "1", "4" and "". They are views into the caller's text, which must
  // outlive them.
  while (true) {
    const auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    while (!part.empty() && part.front() == '0') part.remove_prefix(1);
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Whole numbers written without leading zeros compare by length first, then digit by digit.
int compare_numbers(std::string_view a, std::string_view b) {
  // "10" beats "9" by length, where plain text order would put it lower. This holds only because
  // leading zeros are already gone.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

bool is_version_text(std::string_view text) {
  bool digit_before = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if (c == '.' && digit_before) {
      digit_before = false;
    } else {
      return false;
    }
  }
  // False for an empty text and for a trailing dot as in "1."; a leading or doubled dot was
  // refused in the loop.
  return digit_before;
}

bool is_newer(std::string_view version, std::string_view than) {
  const auto a = version_parts(version);
  const auto b = version_parts(than);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int order = compare_numbers(a[i], b[i]); order != 0) return order > 0;
  }
  return a.size() > b.size();
}

std::string app_version(const std::filesystem::path& program_folder) {
  const auto text = files::read_file_if_readable(program_folder / "version.txt");
  const std::string version = text ? vt::text::trim(*text) : "";
  return version.empty() ? "0.0.0" : version;
}

}  // namespace vt::app
