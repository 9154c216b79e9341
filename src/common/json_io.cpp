/*
 * Writes JSON values as ASCII text and reads outside text back into them. The parsing functions
 * measure nesting with `too_deep` before the JSON library sees the text, and `parse` tries the
 * text as it is before trying a copy with lone surrogates replaced. `parse_file_text` builds on
 * `parse` and works out the reason and place of a failure only once there is one. `encode_answer`
 * walks objects and arrays itself and leaves keys and plain values to the library.
 */
#include "common/json_io.hpp"

#include <stdexcept>
#include <string>

#include "common/hex_digits.hpp"
#include "common/input_values.hpp"

namespace vt::json_io {
namespace {

// The library's default is to throw on invalid UTF-8 in a string; with this, the bad bytes are
// written as U+FFFD.
constexpr auto kReplace = Json::error_handler_t::replace;

// Recurses once for each level of nesting. The library's own compact form has no space after
// commas and colons, hence the separators written here.
void encode_into(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += Json(key).dump(-1, ' ', true, kReplace);
        out += ": ";
        encode_into(item, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        encode_into(item, out);
      }
      out += ']';
      return;
    }
    default:
      out += value.dump(-1, ' ', true, kReplace);
  }
}

// The code unit of a backslash-u escape (six characters) starting at `pos`, or -1.
int escaped_unit(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  return hex::value_of(text.substr(pos + 2, 4));
}

// The text with every escape of a lone surrogate inside a string replaced by the escape of
// U+FFFD; nothing when there is none. Escapes outside strings are left to the parser to refuse.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::string out;
  bool changed = false;
  bool in_string = false;
  // Everything before this position is already dealt with in `out`; text is copied in stretches,
  // only when an escape is replaced.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const int unit = escaped_unit(text, i);
    if (unit < 0) {
      ++i;  // a two-character escape (an escaped quote or backslash); the parser checks it
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      // A high surrogate is valid only with a low one right behind it. Of two high ones in a row
      // the first is replaced, and the second is then looked at by itself.
      const int next = escaped_unit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;  // the pair stays as it is
        continue;
      }
    }
    if (high || low) {
      out.append(text.substr(copied, i - copied));
      out += "\\ufffd";
      copied = i + 6;
      changed = true;
    }
    i += 5;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

std::optional<Json> parse_strictly(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Line and column (from 1, the column in characters) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

std::string encode_answer(const Json& value) {
  std::string out;
  encode_into(value, out);
  return out;
}

std::string encode_indented(const Json& value, int indent) {
  return value.dump(indent, ' ', true, kReplace);
}

bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // Depth 256 still passes; the bracket that opens level 257 ends the scan. Kinds of bracket
        // are not matched here, which is left to the parser.
        if (++depth > kMaxDepth) return true;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

std::optional<Json> parse(std::string_view text) {
  if (too_deep(text)) return std::nullopt;
  // Valid text is taken unchanged; the repaired copy is made only after a failure, and gets just
  // one more try.
  if (auto value = parse_strictly(text)) return value;
  if (auto repaired = without_lone_surrogates(text)) return parse_strictly(*repaired);
  return std::nullopt;
}

Json parse_file_text(std::string_view text) {
  if (auto value = parse(text)) return std::move(*value);
  if (too_deep(text))
    throw input::InputError("That file nests lists and objects deeper than " + std::to_string(kMaxDepth) +
                            " levels.");
  std::size_t offset = text.size();
  try {
    // Parsed once more only for its exception, since `parse` tells nothing about the place.
    [[maybe_unused]] const Json never = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // `byte` counts the bytes read, the one that broke the text included.
    offset = error.byte > 0 ? error.byte - 1 : 0;
  }
  const auto [line, column] = line_and_column(text, offset);
  throw input::InputError("That file is not valid JSON (line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ").");
}

std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

Json parse_or_throw(std::string_view text) {
  if (too_deep(text))
    throw std::invalid_argument("the JSON nests deeper than " + std::to_string(kMaxDepth) +
                                " levels");
  return Json::parse(text);
}

}  // namespace vt::json_io
