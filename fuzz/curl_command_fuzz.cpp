// Pasted curl commands: the bytes behind "curl " through the word splitting and the reading of
// the options, which never fails.
#include <cstdint>
#include <string>
#include <string_view>

#include "dataprep/connectors/http_curl_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)vt::dataprep::web::shell_words(text);
  (void)vt::dataprep::web::parse_curl("curl " + text);
  return 0;
}
