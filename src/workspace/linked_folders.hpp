#pragma once
// The folders the user linked into the workspace (the settings key `folders`), as they are now.
#include <filesystem>
#include <string>
#include <vector>

namespace vt::server {

struct LinkedFolder {
  std::string label;
  std::filesystem::path path;  // real path
};

// Each entry of `folders` whose `path` names an existing folder, in the settings' order, with
// its real path and its label: the entry's `label`, else the path's last component, else the
// whole path. Reads the settings without their lock.
std::vector<LinkedFolder> linked_folders();

}  // namespace vt::server
