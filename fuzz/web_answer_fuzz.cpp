// Web API answers: the bytes as a body of every format (JSON, NDJSON, CSV, XML, and "auto"
// under a few content types), the records found in what parses, and the bytes as a Link header.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "dataprep/connectors/http_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)vt::dataprep::web::links(text);
  struct Kind {
    const char* format;
    const char* content_type;
  } kinds[] = {{"auto", "application/json"}, {"auto", "text/plain"},  {"auto", ""},
               {"ndjson", ""},               {"csv", "text/csv; charset=ISO-8859-1"}, {"xml", "application/xml"}};
  for (const auto& kind : kinds) {
    vt::http::Response response;
    response.body = text;
    response.headers = {{"Content-Type", kind.content_type}};
    try {
      const vt::Json parsed = vt::dataprep::web::parse_body(response, kind.format);
      std::vector<vt::Json> rows;
      vt::dataprep::web::add_rows(rows, vt::dataprep::web::records(parsed, ""));
      (void)vt::dataprep::web::get_path(parsed, "$.data.items[0].rows");
    } catch (const std::exception&) {
      // A body that is not what its format says is refused with a sentence or the parser's error.
    }
  }
  return 0;
}
