#pragma once
// The multipart/form-data body of an upload: text fields in order, then one file part, laid out
// byte for byte as the vendor web service reads it. The file's bytes are streamed from disk, so
// a large file is never held whole in memory.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/http_client.hpp"

namespace vt::multipart {

using Fields = std::vector<std::pair<std::string, std::string>>;

// "----vt" and 24 random lower-case hexadecimal digits.
std::string new_boundary();
// "multipart/form-data; boundary=" and the boundary.
std::string content_type(std::string_view boundary);

// A field or file name as it goes into the part header: double quotes, CR and LF dropped, so
// that no name can end the header line or the quoted text early.
std::string header_file_name(std::string_view name);

// Everything before the file's bytes: each field's part, then the file part's headers.
std::string head(std::string_view boundary, const Fields& fields, std::string_view file_name);
// Everything after the file's bytes: CRLF, "--" boundary "--", CRLF.
std::string tail(std::string_view boundary);

// The whole body around `data` (for small payloads and tests).
std::string body(std::string_view boundary, const Fields& fields, std::string_view file_name,
                 std::string_view data);

// A whole body with a fresh boundary and its content type, for a payload held in memory.
struct Body {
  std::string content_type;
  std::string bytes;
};
Body build(const Fields& fields, std::string_view file_name, std::string_view data);

// POSTs the fields and the file at `file` (sent under `file_name`) to `url`, reading the file
// piece by piece while the request goes out. Redirects are not followed. Throws
// http::NetworkError when the service cannot be reached, and std::system_error when the file
// cannot be opened; a file that shrinks while it is read aborts the exchange (NetworkError).
http::Response post_file(const std::string& url, const Fields& fields,
                         std::string_view file_name, const std::filesystem::path& file,
                         double timeout_s);

}  // namespace vt::multipart
