#pragma once
// Publishing a folder of the My folder as a page: its new and changed files go to the cloud
// account first (the backup upload, marked for publishing), then the vendor web service makes
// or updates the page. Pages themselves live on the service only.
#include <optional>
#include <string>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::backup {

inline constexpr const char* kPublishRoot = "Desktop backup";  // the cloud folder of uploads

// The folder as the page gave it: trimmed of white space, then of "/" at both ends.
std::string folder_name(const std::string& given);

// The folder's real path relative to the My folder ("/" separated, "" for the My folder
// itself), when it resolves to a folder inside the My folder.
std::optional<std::string> resolved_folder(const std::string& name);

// Sends the folder's new and changed files; nothing on success, else the answer to give.
std::optional<Answer> publish_upload(const std::string& relative_folder);

// One page operation ("publish", "for-folder", "delete") with the account key added; relative
// links in the answer become addresses of the vendor web service.
Answer publish_remote(const std::string& op, Json fields);

// The page's routes.
Result post_publish_folder(Request& request, Responder& out);
Result get_pages_for_folder(Request& request, Responder& out);
Result delete_page(Request& request, Responder& out);

}  // namespace vt::server::backup
