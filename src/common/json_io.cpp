#include "common/json_io.hpp"

#include <stdexcept>

namespace vt::json_io {
namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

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
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json parse_or_throw(std::string_view text) {
  if (too_deep(text))
    throw std::invalid_argument("the JSON nests deeper than " + std::to_string(kMaxDepth) +
                                " levels");
  return Json::parse(text);
}

}  // namespace vt::json_io
