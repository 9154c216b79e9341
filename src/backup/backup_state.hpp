#pragma once
// backup_state.json in the home folder's .cache folder: for each file sent, its signature as it
// was when it went out. Entries are never removed. Every change is one load, merge and save
// under a process-wide lock, written through a temporary file and a rename, so that neither
// two writers nor a process ended mid-write can tear it.
#include <map>
#include <string>

#include "backup/backup_walk.hpp"

namespace vt::server::backup {

using SentFiles = std::map<std::string, Signature>;

fs::path backup_state_path();

// The recorded files; empty when the file is missing, unreadable or not the expected JSON
// (entries of the wrong shape are left out).
SentFiles load_backup_state();

// Whether a file is to be sent: of a sendable size, and not recorded with this signature.
inline bool is_due(const SentFiles& recorded, const std::string& relative_path,
                   const Signature& signature) {
  if (!sendable_size(signature.size)) return false;
  auto it = recorded.find(relative_path);
  return it == recorded.end() || it->second != signature;
}

// Adds (or replaces) these entries in the file, keeping every other entry. Throws when the
// file cannot be written.
void record_sent(const SentFiles& sent);

}  // namespace vt::server::backup
