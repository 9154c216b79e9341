#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::json_io {

// The server's answer form: ASCII only (others as \uXXXX, surrogate pairs beyond the BMP),
// items separated by ", " and keys by ": ". Every JSON answer of every route uses it.
std::string encode_answer(const Json& value);

// An indented, ASCII-only form for files the user may read (config.json and the like).
std::string encode_indented(const Json& value, int indent = 2);

// Parses text as JSON; nothing when it is not valid JSON. Never throws.
std::optional<Json> parse(std::string_view text);

}  // namespace vt::json_io
