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

// A store file exists but cannot be read or parsed; a writer that would replace it refuses.
class StoreFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
// The same, but a file that exists and cannot be read or parsed throws StoreFileError.
std::optional<Json> read_json_file_strict(const std::filesystem::path& file);
// The JSON files of a store folder ("*.json", no hidden name: those are writers' temporary
// files), sorted by name; none when the folder cannot be listed.
std::vector<std::filesystem::path> json_files_in(const std::filesystem::path& folder);
// Replaces the file (its folder created when missing) with the value indented by one space,
// non-ASCII characters escaped. Throws on failure, leaving the old file in place.
void write_json_file(const std::filesystem::path& file, const Json& value);

}  // namespace vt::dataprep
