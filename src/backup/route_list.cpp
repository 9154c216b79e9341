/*
 * Ties each address of the backup, publishing and relay features to its handler, with the method,
 * the way the path is matched and the access needed. The GET routes are open, while each POST and
 * DELETE asks for the token. Only the DELETE route matches by prefix, because its page name
 * follows in the path.
 */
#include "backup/route_list.hpp"

#include "backup/backup_routes.hpp"
#include "backup/publish.hpp"
#include "backup/relays.hpp"

namespace vt::server::backup_routes {

std::vector<Route> route_list() {
  constexpr auto exact = Match::exact;
  constexpr auto open = Access::open;
  constexpr auto token = Access::token;
  return {
      {"GET", exact, "/qvl/warehouse/cloud-backup", open, backup::get_cloud_backup},
      {"POST", exact, "/qvl/warehouse/cloud-backup", token, backup::post_cloud_backup},
      {"GET", exact, "/qvl/local/backup/paths", open, backup::get_backup_paths},
      {"POST", exact, "/qvl/local/backup/select", token, backup::post_backup_select},
      {"POST", exact, "/qvl/mypages/publish-folder", token, backup::post_publish_folder},
      {"GET", exact, "/qvl/mypages/for-folder", open, backup::get_pages_for_folder},
      {"DELETE", Match::prefix, "/qvl/mypages/", token, backup::delete_page},
      {"POST", exact, "/qvl/public/contact", token, backup::post_contact},
      {"GET", exact, "/qvl/public/gdrive-config", open, backup::get_gdrive_config},
  };
}

}  // namespace vt::server::backup_routes
