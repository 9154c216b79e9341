#pragma once
// Linked folders: folders of the user's computer whose files the workspace shows in place,
// listed under `folders` in the settings as {path: real path, label}. Safe from any thread;
// every change is one locked read-change-write of the settings.
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::folders_routes {

namespace fs = std::filesystem;

// A linked folder's label: the last component of its path, or the whole path when it has
// none (the top of the file system).
std::string folder_label(const std::string& path);

// The label a settings entry shows: its `label`, else folder_label of its `path`.
std::string entry_label(const Json& entry);

// True when an entry of the settings' folders has this real path.
bool is_linked(const Json& cfg, const fs::path& real);

// Adds {path, label} for a real folder path at the end of the settings' folders.
void append_link(Json& cfg, const fs::path& real);

// The folders Documents, Desktop and Downloads of the user's home directory that exist.
std::vector<std::string> suggested();

// GET /qvl/local/folders: {folders, home, suggested}.
Result get_folders(Request& request, Responder& out);
// POST /qvl/local/folders {path, remove}: links a folder, or unlinks every entry of that real
// path (also when the folder no longer exists).
Result post_folders(Request& request, Responder& out);

}  // namespace vt::server::folders_routes
