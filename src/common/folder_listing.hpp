#pragma once
// The entries of one folder, read in one go while the folder stays open, so that an entry's
// status can be read relative to the folder itself (no path walked again, no race with a
// rename of a folder above). Not for use by two threads at once.
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::files {

// What an entry is by itself: a link is a link, wherever it leads.
enum class EntryType { folder, file, link, other, unknown };

struct FolderEntry {
  std::string name;
  EntryType type = EntryType::unknown;
};

class FolderListing {
 public:
  // Every entry of `folder` but "." and "..", in the order the system gives them; nothing when
  // the folder cannot be opened or read to its end.
  static std::optional<FolderListing> open(const std::filesystem::path& folder);

  const std::vector<FolderEntry>& entries() const { return entries_; }

  // The status of the entry `name`, its link followed when `follow_link`; nothing when the
  // system refuses it or the listing was closed.
  std::optional<struct stat> status(const std::string& name, bool follow_link) const;

  // Lets go of the folder (walks that go deep keep few folders open); status() gives nothing
  // from now on.
  void close() { dir_.reset(); }

 private:
  std::unique_ptr<DIR, int (*)(DIR*)> dir_{nullptr, ::closedir};
  std::vector<FolderEntry> entries_;
};

}  // namespace vt::files
