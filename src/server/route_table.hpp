#pragma once
// Every route of the workspace server, per method, in dispatch order, with its access rule.
#include <functional>
#include <string_view>
#include <vector>

#include "server/http_types.hpp"

namespace vt::server {

enum class Match { exact, prefix };

enum class Access {
  open,    // the guard alone
  token,   // X-VT-Token must equal the per-launch token
  origin,  // an Origin header (which the guard has accepted) must be present
};

using Handler = std::function<Result(Request&, Responder&)>;

struct Route {
  std::string_view method;
  Match match;
  std::string_view path;
  Access access;
  Handler handler;
  bool streams_body = false;  // POST: dispatched before the body is read
};

// The tables, checked once: a method and path listed twice is refused (std::logic_error).
const std::vector<Route>& route_table();

// Throws std::logic_error naming the first route listed twice.
void check_routes(const std::vector<Route>& routes);

// The first route of `method` that takes `path`, or nullptr.
const Route* find_route(const std::vector<Route>& routes, std::string_view method,
                        std::string_view path);

}  // namespace vt::server
