#pragma once
// A route of the server: method, path, access rule and handler. Features export lists of
// routes; the program joins them into one table.
#include <functional>
#include <string_view>
#include <vector>

#include "http/http_types.hpp"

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

// Throws std::logic_error naming the first route listed twice.
void check_routes(const std::vector<Route>& routes);

// The first route of `method` that takes `path`, or nullptr.
const Route* find_route(const std::vector<Route>& routes, std::string_view method,
                        std::string_view path);

// Appends `more` to `table`, keeping the order of both.
void append_routes(std::vector<Route>& table, std::vector<Route> more);

}  // namespace vt::server
