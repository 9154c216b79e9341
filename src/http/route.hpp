#pragma once
// A route of the server: method, path, access rule, handler and failure rule. Features export
// lists of routes; the program joins them into one table.
#include <exception>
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

// How a route answers its handler's failure (any exception but a ClientError): logs it and gives
// the answer, which is sent only when nothing has been sent yet.
using FailureRule = Answer (*)(const Request& request, const std::exception& error);

// The server's rule: "[local] METHOD PATH what" on standard error, 500 {"error": "failed"}.
Answer server_failure(const Request& request, const std::exception& error);

struct Route {
  std::string_view method;
  Match match;
  std::string_view path;
  Access access;
  Handler handler;
  // POST: dispatched before the body is read; the handler streams it (Request::stream_body)
  // and the limit on bodies held in memory does not apply.
  bool streams_body = false;
  FailureRule failure = server_failure;
};

// Throws std::logic_error naming the first route listed twice.
void check_routes(const std::vector<Route>& routes);

// The first route of `method` that takes `path`, or nullptr.
const Route* find_route(const std::vector<Route>& routes, std::string_view method,
                        std::string_view path);

// Appends `more` to `table`, keeping the order of both.
void append_routes(std::vector<Route>& table, std::vector<Route> more);

}  // namespace vt::server
