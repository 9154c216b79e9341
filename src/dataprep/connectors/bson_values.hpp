#pragma once
// Documents between MongoDB's BSON and the connector's JSON values.
#include <bson/bson.h>

#include "common/json.hpp"

namespace vt::dataprep::connectors {

// A document as JSON: object ids as their 24-digit hex text, dates as ISO 8601 text (UTC, with
// milliseconds), decimals as doubles, binary data as UTF-8 text, not-a-number as null, nested
// documents and arrays member by member, anything else as its text form.
Json bson_to_json(const bson_t& document);

// Appends a JSON value under `key`: objects as documents, lists as arrays, whole numbers as
// 64-bit integers.
void append_json(bson_t& document, const char* key, const Json& value);

}  // namespace vt::dataprep::connectors
