#pragma once
// The multipart/form-data body of the program's uploads: text fields in their order, then one
// file part named "file".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::multipart {

struct Body {
  std::string content_type;  // "multipart/form-data; boundary=----vt" + 24 hexadecimal digits
  std::string bytes;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds the body with a fresh random boundary. Double quotes are removed from the file name
// (and the field names), and line breaks too, so no part can add a header of its own.
Body build(const Fields& fields, std::string_view file_name, std::string_view data);

}  // namespace vt::multipart
