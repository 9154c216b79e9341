#pragma once
// The files of the data-prep store: JSON written indented and whole, ids, and the one lock
// that every writer holds.
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

// A store file exists but cannot be read or does not hold what it must; a writer that would
// replace it refuses, and the file stays as it is. The sentence names the file and says so.
class StoreFileError : public std::runtime_error {
 public:
  // `why`: "it cannot be read", "it is not valid JSON", ...
  StoreFileError(const std::filesystem::path& file, const std::string& why);
  const std::filesystem::path& file() const { return file_; }
  // The file's name below the store folder: "connections.json", "flows/abc.json".
  const std::string& name() const { return name_; }

 private:
  std::filesystem::path file_;
  std::string name_;
};

// What a store file must hold.
enum class StoreShape { object, list };

// While one lives on a thread, the store writers on that thread that find their file damaged
// set it aside as "<name>.broken-<time>" (with a log line) and start a new one, instead of
// refusing: the user asked for that repair. Scopes nest.
class RepairDamagedFiles {
 public:
  RepairDamagedFiles();
  ~RepairDamagedFiles();
  RepairDamagedFiles(const RepairDamagedFiles&) = delete;
  RepairDamagedFiles& operator=(const RepairDamagedFiles&) = delete;
};

// The store's writer lock: every change of a store file is made while holding it (re-entrant,
// so that the scheduler can hold it around a read, a run start and a write). Readers take no
// lock: every write replaces its file in one step. When taken together with the scheduler's
// lock, this one comes first.
std::recursive_mutex& store_lock();

// An id given by a caller: letters, digits, "_" and "-" only, at most 64 characters (a number
// counts as its text, null as empty).
std::string clean_id(const Json& id);
// A shown name: white space trimmed at both ends, then cut to `max_chars` characters.
std::string clean_name(const std::string& name, std::size_t max_chars);
// 12 (flows) or 10 (connections) lower-case hexadecimal digits of a random 128-bit value.
std::string new_flow_id();
std::string new_connection_id();
// The clock's local time as "YYYYMMDD-HHMMSS", "-" and 4 random hexadecimal digits.
std::string new_run_id();

// The JSON in a file; nothing when it is missing or cannot be read or parsed.
std::optional<Json> read_json_file(const std::filesystem::path& file);
// The JSON in a file for a writer that replaces it (holding the file's lock): nothing when it
// is missing; a file that cannot be read, is not JSON or does not hold `shape` throws
// StoreFileError, or, under RepairDamagedFiles, is set aside and reads as missing.
std::optional<Json> read_for_writing(const std::filesystem::path& file, StoreShape shape);
// The JSON files of a store folder ("*.json", no hidden name: those are writers' temporary
// files), sorted by name; none when the folder cannot be listed.
std::vector<std::filesystem::path> json_files_in(const std::filesystem::path& folder);
// Replaces the file (its folder created when missing) with the value indented by one space,
// non-ASCII characters escaped. Throws on failure, leaving the old file in place.
void write_json_file(const std::filesystem::path& file, const Json& value);

}  // namespace vt::dataprep
