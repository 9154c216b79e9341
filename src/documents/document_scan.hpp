#pragma once
// The user's folders as documents: the roots, document ids, and one cached, bounded walk of
// every root. Everything that lists, opens or reads the user's files goes through scan() and
// local_path(). Every call here is safe from any thread; scans run one at a time.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"
#include "formats/document_file.hpp"
#include "workspace/document_id.hpp"

namespace vt::server {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxFiles = 20000;    // records of one scan at most
inline constexpr double kScanTtlSeconds = 15;      // life of a cached scan
inline constexpr double kScanBudgetSeconds = 8;    // walking time, checked between folders

// A folder whose files are documents: the My folder (empty label) or a linked folder.
struct Root {
  std::string label;
  fs::path path;  // real path
};

// The My folder first (created when missing), then each linked folder of the settings that
// still exists. Reads the settings without their lock.
std::vector<Root> roots();

struct DocumentRecord {
  std::string document_id;
  std::string name;
  std::string format;
  std::uint64_t size_bytes = 0;
  std::string folder_path;
  bool editable = false;
  std::string uploaded_at;  // local date of the modification time, YYYY-MM-DD
};

// The record as the document routes answer it (keys in their fixed order).
Json to_json(const DocumentRecord& record);

struct ScanResult {
  std::vector<DocumentRecord> documents;
  std::vector<std::string> folders;                      // sorted, each once
  std::unordered_map<std::string, std::string> paths;    // document id -> walked path
  bool partial = false;                                  // a limit cut the walk short
};

struct ScanLimits {
  std::size_t max_files = kMaxFiles;
  double budget_seconds = kScanBudgetSeconds;  // looked at before each folder
};

// One walk of the given roots (the first is the My folder), uncached and without the scan
// lock; scan() is the one to use.
std::shared_ptr<const ScanResult> walk_roots(const std::vector<Root>& roots,
                                             const ScanLimits& limits = {});

// The scan result: the cached one when it is younger than 15 seconds and the cache was not
// reset, else a new walk of all roots. A stored result never changes.
std::shared_ptr<const ScanResult> scan();

// Makes `id` resolve to `path` in the cached result before the next walk (used when a new
// file is written into a root). Does nothing when no result is cached.
void add_scanned_path(const std::string& id, const std::string& path);

// Where documents may lie: inside one of the current roots, and outside the workspace's own
// files (the home folder but for the My folder).
struct DocumentPlaces {
  fs::path home;       // real paths
  fs::path my_folder;
  std::vector<fs::path> roots;
  bool hold(const fs::path& real) const;
};

// The places of the current roots. Reads the settings without their lock.
DocumentPlaces document_places();

// The real path of a scanned document, while it still lies inside one of the current roots
// (and outside the workspace's own files); nothing otherwise. May walk. For reading a document
// use open_local, which checks the file that was opened.
std::optional<fs::path> local_path(const std::string& id);

// A scanned document resolved for reading. The file was opened (a regular file only, never
// waiting on a pipe) and the real path of the open descriptor was found in the places; when it
// could not be opened at all (no permission, say) what opening threw is kept, so that readers
// fail as they always did.
struct LocalDocument {
  fs::path real;                    // where the file lies
  std::optional<DocumentFile> file;  // none when it could not be opened
  std::exception_ptr unreadable;     // what opening it threw

  // The path to hand to readers: it names exactly the open file. Throws what opening threw.
  fs::path path() const;
};

// Resolves the file found at `walked` for reading when it is a regular file (or a link to
// one) lying in `places`, as told by the open descriptor; nothing otherwise.
std::optional<LocalDocument> open_placed(const std::string& walked, const DocumentPlaces& places);

// Resolves a scanned document for reading, as open_placed does with the current places. May
// walk.
std::optional<LocalDocument> open_local(const std::string& id);

// The sub-folder names a walk descends into: no name beginning "." and none of the skipped
// folder names (.git, node_modules, ...), sorted by code point.
std::vector<std::string> walk_dirs(std::vector<std::string> names);

}  // namespace vt::server
