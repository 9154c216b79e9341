#pragma once
// Small text rules of research tracking.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/text.hpp"

namespace vt::track {

using vt::text::collapse_space;
using vt::text::strip_tags;

// A JSON value as text: a string as it is, a number in JSON form, "" for null and the rest.
std::string text_of(const Json& value);

// The member `key` of an object as text; "" when absent or when `object` is no object.
std::string field_text(const Json& object, const char* key);

// The member `key` of an object, or null; `object` may be anything.
const Json& member(const Json& object, const char* key);

// Whether a value counts as set: false, null, "", 0 and empty lists and objects do not.
bool is_truthy(const Json& value);

// A JSON number as a whole number; 0 for anything else.
long long whole_number(const Json& value);

}  // namespace vt::track
