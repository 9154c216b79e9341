#pragma once
#include <string>
#include <string_view>

namespace vt::server {

// The content type for a file name by its extension (case-insensitive), or
// "application/octet-stream" when the extension is not known.
std::string content_type_for(std::string_view filename);

}  // namespace vt::server
