#include "common/json_quick_parse.hpp"

#include <simdjson.h>

#include <cstdint>

#include "common/json_io.hpp"

namespace vt::json_io {
namespace {

// The JSON library keeps a whole number without a minus sign as unsigned and one with a minus
// sign as signed. A read value no longer shows whether a zero had one: texts that may hold a
// -0 (or merely "-0" inside a string) go to `parse` instead.
Json whole_number(std::int64_t value) {
  if (value >= 0) return Json(static_cast<std::uint64_t>(value));
  return Json(value);
}

bool has_minus_zero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char after = at + 2 < text.size() ? text[at + 2] : ' ';
    // -0.5, -0e1 and -01 (not JSON, or text inside a string such as a date) are no zero.
    if (after != '.' && after != 'e' && after != 'E' && (after < '0' || after > '9')) return true;
  }
  return false;
}

Json value_of(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
      Json out = Json::object();
      simdjson::dom::object object = element.get_object().value_unsafe();
      out.get_ref<Json::object_t&>().reserve(object.size());
      // Keys as the JSON library keeps them: a repeated key stays where it first came, with
      // the last value given.
      for (const auto field : object) out[std::string(field.key)] = value_of(field.value);
      return out;
    }
    case simdjson::dom::element_type::ARRAY: {
      Json out = Json::array();
      simdjson::dom::array array = element.get_array().value_unsafe();
      out.get_ref<Json::array_t&>().reserve(array.size());
      for (const auto item : array) out.push_back(value_of(item));
      return out;
    }
    case simdjson::dom::element_type::STRING:
      return Json(std::string(element.get_string().value_unsafe()));
    case simdjson::dom::element_type::INT64:
      return whole_number(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
      return Json(element.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
      return Json(element.get_double().value_unsafe());
    case simdjson::dom::element_type::BOOL:
      return Json(element.get_bool().value_unsafe());
    default:
      return Json(nullptr);
  }
}

}  // namespace

std::optional<Json> parse_quickly(std::string_view text) {
  if (too_deep(text)) return std::nullopt;
  if (has_minus_zero(text)) return parse(text);
  // One parser a thread: its buffers are kept for the next text.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return parse(text);
  return value_of(root);
}

}  // namespace vt::json_io
