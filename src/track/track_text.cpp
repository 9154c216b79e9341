/*
 * Turns JSON of uncertain shape into plain values, with an empty or zero result where the type
 * does not fit.
 */
#include "track/track_text.hpp"

#include <cmath>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::track {
std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return "";
}

const Json& member(const Json& object, const char* key) {
  // One static null gives the missing case something to refer to after the return. A found member
  // is a reference into `object`, so it is valid only as long as that object is.
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

std::string field_text(const Json& object, const char* key) { return text_of(member(object, key)); }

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
