#pragma once
// The id a document is known by in every listing, link and answer.
#include <string>
#include <string_view>

namespace vt::server {

// "loc_" and the first 16 hexadecimal digits of the SHA-1 of the path's bytes.
std::string doc_id(std::string_view path);

}  // namespace vt::server
