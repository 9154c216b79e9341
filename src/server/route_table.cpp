/*
 * Builds the server's route list once and finds the route for a request by taking the first row
 * that fits. Order is therefore part of the behaviour: a prefix row hides each later row of the
 * same method whose path it covers. The table is checked for repeated rows before it is first
 * handed out, and the same check and search also work on a list supplied by the caller.
 */
#include "server/route_table.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "server/dataprep_routes.hpp"
#include "server/documents_routes.hpp"
#include "server/add_items.hpp"
#include "server/browse.hpp"
#include "server/folders_routes.hpp"
#include "server/notes.hpp"
#include "server/trash.hpp"
#include "server/research_routes.hpp"
#include "server/workspace_page.hpp"
#include "server/local_routes.hpp"
#include "server/account.hpp"
#include "server/ai_settings.hpp"
#include "server/ask_stream.hpp"
#include "server/signin.hpp"
#include "mcp/http_transport.hpp"

namespace vt::server {
namespace {

constexpr auto exact = Match::exact;
constexpr auto prefix = Match::prefix;
constexpr auto open = Access::open;

// Put a new exact path above any prefix that covers it. "/qvl/warehouse/ask/stream" stands before
// "/qvl/warehouse/" for this reason, and the broad "/qvl/" comes after the more specific GET rows
// because it would take their requests. GET and POST rows do not compete, so "/qvl/local/folders"
// can appear once under each. Apart from "/mcp", the POST rows require the token, and a new one
// that changes something should state its access just as deliberately.
std::vector<Route> build_routes() {
  // Routes of features not present in this build are absent; their requests meet the
  // fallback answers of the dispatcher.
  return {
      // GET, in dispatch order.
      {"GET", exact, "/", open, workspace_page::get_page},
      {"GET", exact, "/workspace", open, workspace_page::get_page},
      {"GET", prefix, "/qvl/local/dataprep/", open, dataprep_routes::get_dataprep},
      {"GET", exact, "/research", open, research_routes::get_research_page},
      {"GET", exact, "/qvl/public/research", open, research_routes::get_public_research},
      {"GET", exact, "/qvl/warehouse/ask/stream", open, ask::get_ask_stream},
      {"GET", exact, "/qvl/local/feed", open, research_routes::get_feed},
      {"GET", prefix, "/qvl/warehouse/", open, documents_routes::get_warehouse},
      {"GET", exact, "/qvl/auth/status", open, account::get_auth_status},
      {"GET", exact, "/qvl/mypages/me", open, account::get_me},
      {"GET", exact, "/qvl/local/avatar", open, account::get_avatar},
      {"GET", exact, "/qvl/local/link-start", open, signin::get_link_start},
      // The callback is a navigation from the vendor's page; its pending state protects it.
      {"GET", exact, "/qvl/local/link-callback", open, signin::get_link_callback},
      {"GET", exact, "/qvl/auth/logout", open, signin::get_logout},
      {"GET", exact, "/qvl/google/logout", open, signin::get_logout},
      {"GET", exact, "/qvl/local/open-external", open, local_routes::get_open_external},
      // MCP clients probe for an event stream here; the answer says there is none.
      {"GET", exact, "/mcp", open, mcp::get_mcp},
      {"GET", exact, "/qvl/local/alive", open, local_routes::get_alive},
      {"GET", exact, "/qvl/local/ai", open, ai_settings::get_ai},
      {"GET", exact, "/qvl/local/browse", open, browse::get_browse},
      {"GET", exact, "/qvl/local/folders", open, folders_routes::get_folders},
      // Files of the ui folder: every /vendor/ and /qvl/ path that no route above took.
      {"GET", prefix, "/vendor/", open, workspace_page::get_static},
      {"GET", prefix, "/qvl/", open, workspace_page::get_static},
      {"GET", prefix, "/blob-storage/", open, local_routes::get_blob_storage},
      // POST, in dispatch order.
      {"POST", prefix, "/qvl/local/dataprep/", Access::token, dataprep_routes::post_dataprep},
      {"POST", exact, "/qvl/local/note", Access::token, notes::post_note},
      {"POST", prefix, "/qvl/warehouse/documents/", Access::token, trash::post_document},
      {"POST", exact, "/qvl/warehouse/folders", Access::token, trash::post_folders},
      {"POST", exact, "/qvl/local/link-signout", Access::token, signin::post_link_signout},
      // AI clients on this computer call it without the page's token; the guard applies.
      {"POST", exact, "/mcp", open, mcp::post_mcp},
      {"POST", exact, "/qvl/local/feed/save", Access::token, research_routes::post_feed_save},
      {"POST", exact, "/qvl/local/upload", Access::token, add_items::post_upload},
      {"POST", exact, "/qvl/local/ai", Access::token, ai_settings::post_ai},
      {"POST", exact, "/qvl/local/sample", Access::token, add_items::post_sample},
      {"POST", exact, "/qvl/local/add", Access::token, add_items::post_add},
      {"POST", exact, "/qvl/local/mkdir", Access::token, add_items::post_mkdir},
      {"POST", exact, "/qvl/local/folders", Access::token, folders_routes::post_folders},
  };
}

}  // namespace

// Rows are the same when method, match kind and path all agree; access and handler do not count.
// An exact and a prefix row for one path may therefore stand side by side. A row hidden behind an
// earlier, broader prefix is not detected, so that order has to be kept by hand.
void check_routes(const std::vector<Route>& routes) {
  std::set<std::tuple<std::string, Match, std::string>> seen;
  for (const auto& r : routes)
    if (!seen.emplace(std::string(r.method), r.match, std::string(r.path)).second)
      throw std::logic_error("route listed twice: " + std::string(r.method) + " " +
                             std::string(r.path));
}

const std::vector<Route>& route_table() {
  // The first call builds the list and later calls share it, also when threads race for the first
  // one.
  static const std::vector<Route> routes = [] {
    auto built = build_routes();
    // A throw here leaves the static unset: the error reaches the caller, and the next call builds
    // and checks again.
    check_routes(built);
    return built;
  }();
  return routes;
}

// For GET "/qvl/warehouse/plan" the exact rows fail and the "/qvl/warehouse/" prefix takes it
// before "/qvl/" is tried. Without the final slash, "/qvl/warehouse" misses that prefix and falls
// through to "/qvl/". The result points into the given list, so it is valid only while that list
// lives unchanged.
const Route* find_route(const std::vector<Route>& routes, std::string_view method,
                        std::string_view path) {
  for (const auto& r : routes) {
    if (r.method != method) continue;
    // A path shorter than the prefix is no problem: substr stops at its end and the comparison
    // simply fails.
    if (r.match == Match::exact ? path == r.path : path.substr(0, r.path.size()) == r.path)
      return &r;
  }
  // An unknown path and a method without rows look the same to the caller.
  return nullptr;
}

}  // namespace vt::server
