/*
 * Keeps the list of backed-up paths in the settings and translates between files and entries. An
 * entry is a file path, a folder path ending in "/", or "" for the whole My folder. For a set of
 * chosen files, the folders above them are tested for completeness by walking the disk; adding
 * then stores the highest complete folder, and removing names the file and its complete folders.
 */
#include "backup/backup_selection.hpp"

#include <algorithm>
#include <map>

#include "workspace/settings.hpp"

namespace vt::server::backup {
namespace {

// Tolerates settings of an unexpected shape: a missing or mistyped level gives an empty list, and
// items that are not strings are skipped.
std::vector<std::string> paths_in(const Json& cfg) {
  std::vector<std::string> paths;
  if (!cfg.is_object()) return paths;
  auto backup = cfg.find("backup");
  if (backup == cfg.end() || !backup->is_object()) return paths;
  auto list = backup->find("paths");
  if (list == backup->end() || !list->is_array()) return paths;
  for (const Json& item : *list)
    if (item.is_string()) paths.push_back(item.get<std::string>());
  return paths;
}

// "a/b/c.txt" -> "a/b/", "c.txt" -> "".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Whether every file below the folder entry `folder` was collected (and there is one).
bool fully_collected(const std::string& folder, const std::multiset<std::string>& collected,
                     const fs::path& root) {
  bool any = false, all = true;
  walk_files(root, folder.empty() ? root : root / folder, [&](const std::string& rel, const fs::path&, const Signature&) {
    any = true;
    if (!collected.contains(rel)) all = false;
  });
  // Without any, a folder in which the walk finds no file would count as complete.
  return any && all;
}

}  // namespace

std::vector<std::string> backup_paths() { return paths_in(load_config()); }

// The entry "a/" covers "a/b.txt" but not "ab.txt", and "a" covers just that path. The empty entry
// must be tested first, since back() on an empty string is undefined.
bool backup_wanted(const std::string& relative_path, const std::vector<std::string>& selection) {
  return std::any_of(selection.begin(), selection.end(), [&](const std::string& entry) {
    return entry.empty() || entry == relative_path ||
           (entry.back() == '/' && relative_path.starts_with(entry));
  });
}

namespace {

// Each folder above a file, from the top ("") down to its own.
std::vector<std::string> folders_above(const std::string& file) {
  std::vector<std::string> folders;
  // The trailing slash is cut off before each step up, or folder_of would return the same folder
  // for ever. "a/b/c.txt" yields "a/b/", "a/", "", reversed on return.
  for (std::string folder = folder_of(file);; folder = folder_of(folder.substr(0, folder.size() - 1))) {
    folders.push_back(folder);
    if (folder.empty()) break;
  }
  return {folders.rbegin(), folders.rend()};
}

// Calls `take` with each collected file and the complete folders above it, top first.
void for_each_choice(const std::multiset<std::string>& collected, const fs::path& root,
                     const std::function<void(const std::string&, const std::vector<std::string>&)>& take) {
  // Shared by the files of one call, so a folder above many of them is walked once.
  std::map<std::string, bool> complete;
  for (const std::string& file : collected) {
    std::vector<std::string> whole;
    for (const std::string& folder : folders_above(file)) {
      auto known = complete.find(folder);
      if (known == complete.end())
        known = complete.emplace(folder, fully_collected(folder, collected, root)).first;
      if (known->second) whole.push_back(folder);
    }
    take(file, whole);
  }
}

}  // namespace

// If "a/1" and "a/2" are collected and are the only files below "a/", while "b" is left out, the
// root is incomplete and both files become the one entry "a/".
std::vector<std::string> compact(const std::multiset<std::string>& collected, const fs::path& root) {
  std::set<std::string> entries;
  for_each_choice(collected, root, [&](const std::string& file, const std::vector<std::string>& whole) {
    entries.insert(whole.empty() ? file : whole.front());  // the highest complete folder
  });
  return {entries.begin(), entries.end()};
}

// Lists each entry that could stand for the choice, stored or not. A folder with a file outside
// the choice is not listed, so its entry survives the removal.
std::vector<std::string> removable_entries(const std::multiset<std::string>& collected,
                                           const fs::path& root) {
  std::set<std::string> entries;
  for_each_choice(collected, root, [&](const std::string& file, const std::vector<std::string>& whole) {
    entries.insert(file);
    entries.insert(whole.begin(), whole.end());
  });
  return {entries.begin(), entries.end()};
}

std::vector<std::string> change_selection(
    const std::function<void(std::vector<std::string>&)>& change) {
  std::vector<std::string> result;
  update_config([&](Json& cfg) {
    std::vector<std::string> paths = paths_in(cfg);
    change(paths);
    // unique drops only neighbouring duplicates, so the list must be sorted first.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    Json& backup = cfg["backup"];
    // A missing "backup" is null at this point and becomes an object; an existing object keeps its
    // other settings.
    if (!backup.is_object()) backup = Json::object();
    backup["paths"] = paths;
    result = std::move(paths);
  });
  return result;
}

}  // namespace vt::server::backup
