#include "common/json_io.hpp"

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

std::optional<Json> parse(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace vt::json_io
