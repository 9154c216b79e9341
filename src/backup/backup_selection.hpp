#pragma once
// The backup selection: config.json's backup.paths, sorted texts relative to the My folder.
// "" is everything, "X/" is folder X at every depth (files added later included), anything
// else is one file.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_walk.hpp"

namespace vt::server::backup {

// The stored selection; empty when missing.
std::vector<std::string> backup_paths();

// Whether a file (its path relative to the My folder) is covered by the selection.
bool backup_wanted(const std::string& relative_path, const std::vector<std::string>& selection);

// The fewest entries that cover exactly the collected files (paths relative to `root`): a
// folder becomes one entry ("X/", or "" for the root itself) only when every file at every
// depth below it was collected; otherwise the files stay single entries. A pick of files never
// widens to files the user did not collect.
std::vector<std::string> compact(const std::multiset<std::string>& collected, const fs::path& root);

// The entries a removal of the collected files takes away: each file's own entry and the
// entry of every folder whose files were all collected, so that removing the only folder of
// the My folder takes away its entry even though "" would stand for the same files.
std::vector<std::string> removable_entries(const std::multiset<std::string>& collected,
                                           const fs::path& root);

// One read, change and write of the selection under the settings lock; answers the new
// selection, sorted and without repeats.
std::vector<std::string> change_selection(
    const std::function<void(std::vector<std::string>&)>& change);

}  // namespace vt::server::backup
