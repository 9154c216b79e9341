#pragma once
// The page's backup routes: the backup report (GET and POST /qvl/warehouse/cloud-backup), the
// selection (GET /qvl/local/backup/paths) and choosing files (POST /qvl/local/backup/select).
#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::backup {

inline constexpr int kIdLimit = 5000;     // document ids read from one choice
inline constexpr int kFolderLimit = 500;  // folders read from one choice

// {eligible, enabled, status, message, last}.
Json backup_info();

Result get_cloud_backup(Request& request, Responder& out);
Result post_cloud_backup(Request& request, Responder& out);
Result get_backup_paths(Request& request, Responder& out);
Result post_backup_select(Request& request, Responder& out);

}  // namespace vt::server::backup
