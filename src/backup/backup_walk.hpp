#pragma once
// The files a backup may send: every regular file below a folder of the My folder, leaving out
// folders and files whose names begin with "." and every symbolic link (a link could lead to a
// file the user never put in the My folder).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vt::server::backup {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kLargestFile = 52428800;  // bytes; larger files stay local

// A file's details as the backup records them.
struct Signature {
  std::int64_t modified = 0;  // whole seconds since the epoch
  std::uint64_t size = 0;
  bool operator==(const Signature&) const = default;
};

using FileVisitor =
    std::function<void(const std::string& relative_path, const fs::path& file, const Signature&)>;

// Calls `visit` with each file's path relative to `root` ("/" separated), its full path and its
// signature (all from one metadata read), for the files below `start` (the root or a folder
// inside it). Unreadable folders and files whose details cannot be read are passed over.
// Never throws.
void walk_files(const fs::path& root, const fs::path& start, const FileVisitor& visit);

// Whether a file of this size is ever sent (1 to kLargestFile bytes).
inline bool sendable_size(std::uint64_t size) { return size >= 1 && size <= kLargestFile; }

}  // namespace vt::server::backup
