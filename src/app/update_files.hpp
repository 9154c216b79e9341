#pragma once
// The updates folder of the program data folder: verified installers named after their
// version, the ".part" file of a download, and pending.json, which names the installer to start
// at the next quiet moment with the digest it was verified against.
#include <filesystem>
#include <optional>
#include <string>

namespace vt::app {

namespace fs = std::filesystem;

// `updates` in the per-user program data folder.
fs::path updates_folder();

// Veltrada-Setup-<version> in `folder`. Throws std::invalid_argument unless `version` is dotted
// whole numbers, so that no version text can name a file elsewhere.
fs::path installer_path(const fs::path& folder, const std::string& version);

// The installer recorded as pending: its version text, its full path and its SHA-256 digest
// (64 lower-case hexadecimal digits). Members absent from the file are empty.
struct PendingUpdate {
  std::string version;
  fs::path file;
  std::string sha256;
};

fs::path pending_file(const fs::path& folder);
// Nothing when pending.json is missing, unreadable or no JSON object.
std::optional<PendingUpdate> read_pending(const fs::path& folder);
// Replaces pending.json in one step. Throws std::system_error.
void write_pending(const fs::path& folder, const PendingUpdate& pending);
// Deletes pending.json; a failure is ignored.
void drop_pending(const fs::path& folder);

// The SHA-256 digest of a file's content, read in pieces. Throws std::runtime_error when it
// cannot be read.
std::string sha256_of_file(const fs::path& file);

}  // namespace vt::app
