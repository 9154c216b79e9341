#pragma once
// The JSON object a page's request sent, read the two ways routes take it.
#include <optional>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server {

// A body that is not a JSON object (or no JSON at all) counts as an empty object.
Json body_object(Request& request);

// Nothing when the body is not JSON at all, so that the route can refuse it; JSON of another
// kind than an object counts as an empty object.
std::optional<Json> json_body_object(Request& request);

}  // namespace vt::server
