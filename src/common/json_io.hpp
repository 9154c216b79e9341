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

// Parses text as JSON; nothing when it is not valid JSON. Never throws. A string escape of a
// lone UTF-16 surrogate (\ud800 without its pair), which some writers emit for broken text,
// reads as U+FFFD instead of making the whole text unreadable.
std::optional<Json> parse(std::string_view text);

// Parses the text of a file (a flow file, a JSON file a flow reads); read as `parse` does.
// Throws input::InputError "That file is not valid JSON (line L, column C)." naming where the
// text stops being JSON, lines and columns counted from 1, columns in characters.
Json parse_file_text(std::string_view text);

}  // namespace vt::json_io
