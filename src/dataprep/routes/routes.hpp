#pragma once
// The data-prep routes of the workspace server: everything under "/qvl/local/dataprep/". Plain
// functions of the request's path and its raw query or body, safe from any thread; the server
// sends what they give.
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

struct RouteAnswer {
  int status = 200;
  Json body;
};

// A GET: `path` is the request path, `query` the raw query string.
RouteAnswer get(const std::string& path, const std::string& query);
// A POST: `body` is the raw request body (empty counts as {}).
RouteAnswer post(const std::string& path, const std::string& body);

}  // namespace vt::dataprep
