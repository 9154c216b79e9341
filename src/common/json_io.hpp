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
// Never throws. A string escape of a lone UTF-16 surrogate (\ud800 without its pair), which
// some writers emit for broken text, reads as U+FFFD instead of making the whole text
// unreadable.
std::optional<Json> parse(std::string_view text);

// Parses the text of a file (a flow file, a JSON file a flow reads); read as `parse` does.
// Throws input::InputError "That file is not valid JSON (line L, column C)." naming where the
// text stops being JSON, lines and columns counted from 1, columns in characters (or a sentence
// saying the file nests too deeply).
Json parse_file_text(std::string_view text);

// The same as `parse`, throwing: the JSON library's parse error for text that is not JSON, and
// std::invalid_argument for text nested too deeply.
Json parse_or_throw(std::string_view text);

// The text of `object[key]`, or "" when `object` is no object, has no such member, or holds
// something other than text there: how members of outside JSON are read where empty is as
// good as missing.
std::string text_member(const Json& object, const char* key);

}  // namespace vt::json_io
