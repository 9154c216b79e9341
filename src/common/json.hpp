#pragma once
// The JSON value that travels between the page, the routes, files and services.
// Ordered, so that objects keep the key order they were built or read in.
#include <nlohmann/json.hpp>

namespace vt {
using Json = nlohmann::ordered_json;
}
