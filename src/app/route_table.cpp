#include "app/route_table.hpp"

#include "account/account.hpp"
#include "account/route_list.hpp"
#include "app/local_routes.hpp"
#include "app/update_routes.hpp"
#include "app/workspace_page.hpp"
#include "ask/route_list.hpp"
#include "backup/route_list.hpp"
#include "channel/route_list.hpp"
#include "companion/route_list.hpp"
#include "dataprep/routes/route_list.hpp"
#include "documents/route_list.hpp"
#include "http/dispatch.hpp"
#include "mcp/route_list.hpp"
#include "research/route_list.hpp"
#include "reviews/route_list.hpp"
#include "track/route_list.hpp"
#include "workspace/environment.hpp"
#include "workspace/page_activity.hpp"

namespace vt::server {
namespace {

constexpr auto exact = Match::exact;
constexpr auto prefix = Match::prefix;
constexpr auto open = Access::open;

// The account key while the account status says signed in, else "". A status that cannot be
// settled (the secrets not writable) sends no key.
std::string signed_in_key() {
  try {
    if (!account::account_status().value("signed_in", false)) return "";
  } catch (const std::exception&) {
    return "";
  }
  return account::account_key();
}

// The first route that takes a path wins, so a prefix route must follow every route it
// covers: the Ask stream and the cloud backup before the documents' /qvl/warehouse/, and the
// ui folder's files after everything else.
std::vector<Route> build_routes() {
  std::vector<Route> table = {
      {"GET", exact, "/", open, workspace_page::get_page},
      {"GET", exact, "/workspace", open, workspace_page::get_page},
  };
  append_routes(table, dataprep::route_list());
  append_routes(table, research::route_list());
  append_routes(table, reviews::route_list());
  append_routes(table, channel::route_list());
  append_routes(table, track::route_list());
  append_routes(table, ask::route_list());
  append_routes(table, backup_routes::route_list());
  append_routes(table, documents::route_list());
  append_routes(table, account_routes::route_list());
  append_routes(table, companion::route_list(signed_in_key));
  append_routes(table, mcp::route_list());
  append_routes(table, app::update_routes::route_list());
  append_routes(table, {
      {"GET", exact, "/qvl/local/open-external", open, local_routes::get_open_external},
      {"GET", exact, "/qvl/local/alive", open, local_routes::get_alive},
      // Files of the ui folder: every /vendor/ and /qvl/ path that no route above took.
      {"GET", prefix, "/vendor/", open, workspace_page::get_static},
      {"GET", prefix, "/qvl/", open, workspace_page::get_static},
      {"GET", prefix, "/blob-storage/", open, local_routes::get_blob_storage},
  });
  return table;
}

}  // namespace

const std::vector<Route>& route_table() {
  static const std::vector<Route> routes = [] {
    auto built = build_routes();
    check_routes(built);
    return built;
  }();
  return routes;
}

void handle_request(Request& request, Responder& out) {
  const Environment& e = env();
  handle_request(request, out,
                 Site{route_table(), e.token, e.allowed_hosts, e.port, shared::touch_last_ping});
}

}  // namespace vt::server
