#pragma once
// The document format of a file name, chosen by its extension from one fixed table.
#include <string>
#include <string_view>

namespace vt::server {

// The text after the last "." of a file name, in lower case; "" when the name holds no ".".
std::string file_extension(std::string_view name);

// The document format for a file name ("csv", "md", "code", "image", ...); "other" when its
// extension is not in the table.
std::string document_format(std::string_view name);

}  // namespace vt::server
