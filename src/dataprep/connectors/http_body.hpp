#pragma once
// Reading a web API's answer: the body as JSON, newline-delimited JSON, CSV or XML; the records
// inside it; paths into it; and the web links of a Link header.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.hpp"
#include "common/json.hpp"

namespace vt::dataprep::web {

// The body by `format` ("auto", "json", "ndjson", "csv" or "xml", any case) as an object, a
// list or text. Throws StepError for a body that is not the JSON it should be and an unknown
// format word; std::runtime_error for an NDJSON line or XML document that does not parse.
Json parse_body(const http::Response& response, const std::string& format);

// The value at a dotted path ("$.data.items[0].rows"); null when the path leads nowhere. An
// empty path or "$" is the whole value.
Json get_path(const Json& value, std::string_view path);
// The same without a copy: the value inside `value`, or nullptr.
const Json* find_path(const Json& value, std::string_view path);

// The records of an answer: at `records_path` when given, else found by shape.
std::vector<Json> records(const Json& data, const std::string& records_path);
// The same, moving the records out of `data` when a path names a list inside it (every other
// member stays as it was).
std::vector<Json> take_records(Json& data, const std::string& records_path);
// Each record as a row: objects as they are, anything else under the key `value`.
void add_rows(std::vector<Json>& rows, std::vector<Json>&& records);

// The links of a Link header, relation to address (a later link wins).
std::map<std::string, std::string> links(std::string_view header);

}  // namespace vt::dataprep::web
