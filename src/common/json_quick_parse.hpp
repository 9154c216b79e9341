#pragma once
// Reading large JSON texts (pages of records from web APIs) several times faster than the JSON
// library's own parser, into the very value `json_io::parse` gives.
#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace vt::json_io {

// The same result as `parse(text)` (nothing for text that is not JSON or nests too deeply):
// read by simdjson, and by `parse` itself whenever simdjson refuses the text (numbers beyond
// 64 bits or out of range, lone surrogate escapes, invalid UTF-8, anything not strict JSON),
// so that such texts read exactly as before.
std::optional<Json> parse_quickly(std::string_view text);

}  // namespace vt::json_io
