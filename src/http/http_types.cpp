#include "http/http_types.hpp"

#include <strings.h>

namespace vt::server {

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

const std::string& Request::body() {
  if (!body_) body_ = read_body ? read_body() : std::string();
  return *body_;
}

}  // namespace vt::server
