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

// Arrays and objects nested deeper than this are refused by every parse: copying, encoding or
// comparing a deeper value recurses once a level and would exhaust a thread's stack.
inline constexpr int kMaxDepth = 256;

// True when the text nests arrays and objects deeper than kMaxDepth levels (brackets inside
// strings do not count). Linear in the text; never throws.
bool too_deep(std::string_view text);

// Parses text as JSON; nothing when it is not valid JSON or nests deeper than kMaxDepth levels.
// Every JSON that comes from outside (requests, messages, files, services) goes through here.
// Never throws.
std::optional<Json> parse(std::string_view text);

// The same, throwing: the JSON library's parse error for text that is not JSON, and
// std::invalid_argument for text nested too deeply.
Json parse_or_throw(std::string_view text);

}  // namespace vt::json_io
