/*
 * Parses the held body as JSON: [1,2] becomes {}, while broken text gives nothing, which
 * body_object turns into {} as well.
 */
#include "http/request_body.hpp"

#include <utility>

#include "common/json_io.hpp"

namespace vt::server {

Json body_object(Request& request) { return json_body_object(request).value_or(Json::object()); }

std::optional<Json> json_body_object(Request& request) {
  auto parsed = json_io::parse(request.body());
  if (!parsed) return std::nullopt;
  return parsed->is_object() ? std::move(*parsed) : Json::object();
}

}  // namespace vt::server
