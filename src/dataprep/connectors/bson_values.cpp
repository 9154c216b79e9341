/*
 * Turns BSON into JSON values and back by walking each document one member at a time. On the way
 * in, the top-level walk hands each member to a switch on its BSON type, which calls the container
 * walk for nested documents and arrays, so the two recurse into each other. On the way out, a
 * single function appends a value and calls itself for the members of lists and objects. No state
 * is kept between calls.
 */
#include "dataprep/connectors/bson_values.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/utf8.hpp"
#include "dataprep/engine/json_safe.hpp"

namespace vt::dataprep::connectors {

namespace {

Json value_of(const bson_iter_t& at);

// Array elements are taken in stored order and their BSON keys are ignored. In a document a
// repeated key keeps its last value. A member that cannot be entered gives an empty container.
Json container_of(const bson_iter_t& at, bool array) {
  bson_iter_t child;
  bson_iter_t copy = at;
  Json out = array ? Json::array() : Json::object();
  if (!bson_iter_recurse(&copy, &child)) return out;
  while (bson_iter_next(&child)) {
    if (array) {
      out.push_back(value_of(child));
    } else {
      out[bson_iter_key(&child)] = value_of(child);
    }
  }
  return out;
}

// Division rounds toward zero, so a time before 1970 leaves a negative remainder that must be
// moved into range. For -1 ms, seconds 0 and rest -1 become -1 and 999, which is
// 1969-12-31T23:59:59.999.
std::string date_text(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&when, &parts);
  return dataprep::date_text(parts.tm_year + 1900LL, parts.tm_mon + 1, parts.tm_mday) + "T" +
         dataprep::time_text(parts.tm_hour, parts.tm_min, parts.tm_sec, rest * 1000000);
}

Json value_of(const bson_iter_t& at) {
  switch (bson_iter_type(&at)) {
    case BSON_TYPE_DOUBLE: return safe_double(bson_iter_double(&at));
    case BSON_TYPE_UTF8: {
      std::uint32_t length = 0;
      // The length is passed on because BSON text may hold zero bytes, which would otherwise end
      // it early.
      const char* text = bson_iter_utf8(&at, &length);
      return utf8::repair(std::string_view(text, length));
    }
    case BSON_TYPE_DOCUMENT: return container_of(at, false);
    case BSON_TYPE_ARRAY: return container_of(at, true);
    case BSON_TYPE_BINARY: {
      bson_subtype_t subtype;
      std::uint32_t length = 0;
      const std::uint8_t* bytes = nullptr;
      bson_iter_binary(&at, &subtype, &length, &bytes);
      return utf8::repair(std::string_view(reinterpret_cast<const char*>(bytes), length));
    }
    case BSON_TYPE_OID: {
      // 24 hex digits and the closing zero byte.
      char hex[25];
      bson_oid_to_string(bson_iter_oid(&at), hex);
      return std::string(hex);
    }
    case BSON_TYPE_BOOL: return bson_iter_bool(&at);
    case BSON_TYPE_DATE_TIME: return date_text(bson_iter_date_time(&at));
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return nullptr;
    case BSON_TYPE_INT32: return bson_iter_int32(&at);
    case BSON_TYPE_INT64: return bson_iter_int64(&at);
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t decimal;
      bson_iter_decimal128(&at, &decimal);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&decimal, text);
      return safe_double(std::strtod(text, nullptr));
    }
    default: {
      // Timestamps, regular expressions, code and the rest: their extended JSON text.
      bson_t holder = BSON_INITIALIZER;
      // An iterator's value has no JSON form of its own here, so it is wrapped in a one-field
      // document, and the resulting text includes that "v" wrapper.
      bson_append_iter(&holder, "v", 1, &at);
      char* text = bson_as_relaxed_extended_json(&holder, nullptr);
      // The text is copied before its buffer is freed; a failed conversion gives an empty string.
      std::string out = text != nullptr ? text : "";
      bson_free(text);
      bson_destroy(&holder);
      return out;
    }
  }
}

}  // namespace

Json bson_to_json(const bson_t& document) {
  Json out = Json::object();
  bson_iter_t at;
  if (!bson_iter_init(&at, &document)) return out;
  while (bson_iter_next(&at)) out[bson_iter_key(&at)] = value_of(at);
  return out;
}

void append_json(bson_t& document, const char* key, const Json& value) {
  if (value.is_null()) {
    BSON_APPEND_NULL(&document, key);
  } else if (value.is_boolean()) {
    BSON_APPEND_BOOL(&document, key, value.get<bool>());
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    BSON_APPEND_INT64(&document, key, value.get<std::int64_t>());
  } else if (value.is_number()) {
    BSON_APPEND_DOUBLE(&document, key, value.get<double>());
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    bson_append_utf8(&document, key, -1, text.data(), static_cast<int>(text.size()));
  } else {
    // The child writes into the parent's buffer, so the parent takes nothing else until the
    // matching end call below.
    bson_t child;
    const bool array = value.is_array();
    if (array) {
      BSON_APPEND_ARRAY_BEGIN(&document, key, &child);
    } else {
      BSON_APPEND_DOCUMENT_BEGIN(&document, key, &child);
    }
    std::size_t index = 0;
    for (const auto& [name, member] : value.items()) {
      // BSON stores an array as a document keyed "0", "1" and so on, so ["a", "b"] gets those two
      // keys.
      const std::string child_key = array ? std::to_string(index++) : name;
      append_json(child, child_key.c_str(), member);
    }
    if (array) {
      bson_append_array_end(&document, &child);
    } else {
      bson_append_document_end(&document, &child);
    }
  }
}

}  // namespace vt::dataprep::connectors
