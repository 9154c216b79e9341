/*
 * Turns the settings' folder entries into labelled real paths, checking the disk afresh on each
 * call and silently skipping entries that are malformed or no longer name a folder.
 */
#include "workspace/linked_folders.hpp"

#include <system_error>

#include "workspace/settings.hpp"

namespace vt::server {

namespace fs = std::filesystem;

std::vector<LinkedFolder> linked_folders() {
  std::vector<LinkedFolder> out;
  const Json cfg = load_config();
  const auto folders = cfg.find("folders");
  if (folders == cfg.end() || !folders->is_array()) return out;
  for (const auto& entry : *folders) {
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
    const std::string path = entry["path"].get<std::string>();
    if (path.empty()) continue;
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_directory(real, ec)) continue;
    std::string label;
    if (auto l = entry.find("label"); l != entry.end() && l->is_string()) label = *l;
    // "/data/papers" gives "papers"; without a slash, npos + 1 wraps to 0 and keeps it all;
    // "/data/papers/" gives "", so the next line takes the whole path.
    if (label.empty()) label = path.substr(path.rfind('/') + 1);
    if (label.empty()) label = path;
    out.push_back({label, real});
  }
  return out;
}

}  // namespace vt::server
