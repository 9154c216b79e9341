#pragma once
// Gzip data for fake services and sites that answer compressed files.
#include <string>

namespace vt::test {

// `data` in the gzip format (as `gzip` writes it).
std::string gzip(const std::string& data);

}  // namespace vt::test
