/*
 * Checks, searches and joins route tables. find_route scans in table order and takes the first
 * match, so when an exact and a prefix route both fit a path, the earlier one wins and the order
 * of append_routes calls matters. check_routes rejects only entries equal in method, match and
 * path, not such overlaps.
 */
#include "http/route.hpp"

#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "common/log.hpp"

namespace vt::server {

Answer server_failure(const Request& request, const std::exception& error) {
  log::line("local", request.method + " " + request.path + " " + error.what());
  return Answer::of(500, Json{{"error", "failed"}});
}

void check_routes(const std::vector<Route>& routes) {
  std::set<std::tuple<std::string, Match, std::string>> seen;
  for (const auto& r : routes)
    if (!seen.emplace(std::string(r.method), r.match, std::string(r.path)).second)
      throw std::logic_error("route listed twice: " + std::string(r.method) + " " +
                             std::string(r.path));
}

const Route* find_route(const std::vector<Route>& routes, std::string_view method,
                        std::string_view path) {
  for (const auto& r : routes) {
    if (r.method != method) continue;
    // substr shortens its count to what is there, so a path shorter than the prefix just compares
    // unequal: "/a/" takes "/a/b" but not "/a".
    if (r.match == Match::exact ? path == r.path : path.substr(0, r.path.size()) == r.path)
      return &r;
  }
  return nullptr;
}

void append_routes(std::vector<Route>& table, std::vector<Route> more) {
  table.insert(table.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

}  // namespace vt::server
