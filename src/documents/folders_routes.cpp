/*
 * Keeps the list of linked folders in the settings and answers the routes that show and change it.
 * A POST turns its path into a real path, checks it, edits the list inside update_config and then
 * resets the scan cache, so that the next scan walks the new set. Entries are compared by real
 * path and not by their stored text, so two spellings of one folder count as one link.
 */
#include "documents/folders_routes.hpp"

#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "workspace/environment.hpp"
#include "workspace/scan_cache.hpp"
#include "workspace/settings.hpp"
#include "http/request_body.hpp"

namespace vt::server::folders_routes {
namespace {

// The settings' folder list, made a list when a hand edit left something else there.
Json& folder_list(Json& cfg) {
  // Indexing adds a missing key as null, so an absent list and a malformed one both end as an
  // empty array inside cfg.
  Json& folders = cfg["folders"];
  if (!folders.is_array()) folders = Json::array();
  return folders;
}

// The real path an entry names; a folder that is gone still has its normal absolute path.
fs::path entry_real_path(const Json& entry) {
  if (!entry.is_object()) return {};
  const std::string path = json_io::text_member(entry, "path");
  return path.empty() ? fs::path() : paths::real_path(path);
}

}  // namespace

std::string folder_label(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which takes the whole text.
  // "/data/Papers" gives Papers; "/" leaves nothing and so is returned whole.
  const std::string last = path.substr(path.rfind('/') + 1);
  return last.empty() ? path : last;
}

std::string entry_label(const Json& entry) {
  const std::string label = json_io::text_member(entry, "label");
  return label.empty() ? folder_label(json_io::text_member(entry, "path")) : label;
}

bool is_linked(const Json& cfg, const fs::path& real) {
  const auto folders = cfg.find("folders");
  if (folders == cfg.end() || !folders->is_array()) return false;
  for (const auto& entry : *folders)
    if (entry_real_path(entry) == real) return true;
  return false;
}

void append_link(Json& cfg, const fs::path& real) {
  folder_list(cfg).push_back(Json{{"path", real.string()}, {"label", folder_label(real.string())}});
}

std::vector<std::string> suggested() {
  std::vector<std::string> out;
  const fs::path home = paths::user_home();
  for (const char* name : {"Documents", "Desktop", "Downloads"}) {
    // The error code form leaves out a folder that is missing or cannot be looked at, where the
    // other form could throw.
    std::error_code ec;
    if (fs::is_directory(home / name, ec)) out.push_back((home / name).string());
  }
  return out;
}

Result get_folders(Request&, Responder&) {
  const Json cfg = load_config();
  const auto folders = cfg.find("folders");
  return Answer::of(200, Json{{"folders", folders != cfg.end() && folders->is_array()
                                              ? *folders
                                              : Json::array()},
                              {"home", env().home.string()},
                              {"suggested", suggested()}});
}

Result post_folders(Request& request, Responder&) {
  const auto parsed = json_body_object(request);
  if (!parsed) return Answer::of(400, Json{{"error", "bad_json"}});
  const Json& body = *parsed;
  const std::string path = json_io::text_member(body, "path");
  const auto remove_field = body.find("remove");
  const bool remove = remove_field != body.end() && remove_field->is_boolean() &&
                      remove_field->get<bool>();
  // Real paths are compared without resolving what no longer exists, so a folder deleted
  // from the disk can still be unlinked.
  const fs::path real = path.empty() ? fs::path() : paths::real_path(paths::expand_tilde(path));
  std::error_code ec;
  if (!remove && (real.empty() || !fs::is_directory(real, ec)))
    return Answer::of(400, Json{{"error", "not_a_folder"}});

  // The check for an existing link and the append share one update, so two requests at once cannot
  // both add the folder.
  const Json saved = update_config([&](Json& cfg) {
    Json& folders = folder_list(cfg);
    if (remove) {
      // Entries without a path also compare as empty, so an empty path would remove them all.
      if (real.empty()) return;
      Json kept = Json::array();
      for (auto& entry : folders)
        if (entry_real_path(entry) != real) kept.push_back(std::move(entry));
      folders = std::move(kept);
    } else if (!is_linked(cfg, real)) {
      append_link(cfg, real);
    }
  });
  // The reset follows the save: done earlier, a scan in between could cache the old roots again.
  shared::reset_scan_cache();
  return Answer::of(200, Json{{"ok", true}, {"folders", saved["folders"]}});
}

}  // namespace vt::server::folders_routes
