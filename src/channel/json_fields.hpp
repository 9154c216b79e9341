#pragma once
// Reading the members of the JSON records the channel analysis passes around (results, beats,
// answers), where a missing member or one of another type counts as empty.
#include <string>

#include "common/json_io.hpp"

namespace vt::channel {

// The text of `object[key]`, or "" when it is missing or no text.
inline std::string text_field(const Json& object, const char* key) { return json_io::text_member(object, key); }

}  // namespace vt::channel
