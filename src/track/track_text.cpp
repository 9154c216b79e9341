#include "track/track_text.hpp"

#include <cmath>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::track {
namespace {

// The length in bytes of the white-space character at `pos`, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  const auto decoded = utf8::decode_at(text, pos);
  return decoded.valid && vt::text::is_space(decoded.code_point, vt::text::Space::unicode_and_separators)
             ? decoded.length
             : 0;
}

}  // namespace

std::string collapse_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (std::size_t length = space_at(text, pos)) {
      pending_space = !out.empty();
      pos += length;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += text[pos++];
  }
  return out;
}

std::string strip_tags(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t open = text.find('<');
  while (open != std::string_view::npos) {
    if (open + 1 < text.size() && text[open + 1] == '>') {  // "<>" is no tag
      open = text.find('<', open + 1);
      continue;
    }
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    out.append(replacement);
    pos = close + 1;
    open = text.find('<', pos);
  }
  out.append(text.substr(pos));
  return out;
}

std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return "";
}

const Json& member(const Json& object, const char* key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

std::string field_text(const Json& object, const char* key) { return text_of(member(object, key)); }

bool is_flag_set(const Json& object, const char* key) {
  const Json& value = member(object, key);
  return value.is_boolean() && value.get<bool>();
}

bool is_truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return !value.get<std::string>().empty();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

long long whole_number(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? static_cast<long long>(d) : 0;
  }
  return 0;
}

}  // namespace vt::track
