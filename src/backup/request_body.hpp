#pragma once
// The JSON object a page's request sent; a body that is not a JSON object counts as empty.
#include "common/json.hpp"
#include "common/json_io.hpp"
#include "http/http_types.hpp"

namespace vt::server::backup {

inline Json body_object(Request& request) {
  auto parsed = json_io::parse(request.body());
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

}  // namespace vt::server::backup
