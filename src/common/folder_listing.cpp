/*
 * Lists a folder through one directory stream and answers status questions against that stream's
 * descriptor. open() fills the entries in a single pass, and a failure partway gives nothing
 * rather than a partial list. The stream then stays in the returned object, because status() looks
 * names up relative to it until the listing is closed.
 */
#include "common/folder_listing.hpp"

#include <fcntl.h>

#include <cerrno>

namespace vt::files {
namespace {

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::folder;
  if (S_ISREG(mode)) return EntryType::file;
  if (S_ISLNK(mode)) return EntryType::link;
  return EntryType::other;
}

// The type the folder's own record gives; one status read when the file system leaves it out.
EntryType type_of(int folder_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return EntryType::folder;
    case DT_REG:
      return EntryType::file;
    case DT_LNK:
      return EntryType::link;
    case DT_UNKNOWN: {
      struct stat st {};
      // An entry that vanished since it was listed becomes `unknown` instead of failing the whole
      // listing.
      if (::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryType::unknown;
      return type_of_mode(st.st_mode);
    }
    default:
      return EntryType::other;
  }
}

}  // namespace

std::optional<FolderListing> FolderListing::open(const std::filesystem::path& folder) {
  FolderListing listing;
  listing.dir_.reset(::opendir(folder.c_str()));
  if (!listing.dir_) return std::nullopt;
  const int fd = ::dirfd(listing.dir_.get());
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each round because type_of may have left an error there.
    errno = 0;
    const dirent* e = ::readdir(listing.dir_.get());
    if (!e) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.entries_.push_back({name, type_of(fd, *e)});
  }
  if (errno != 0) return std::nullopt;
  return listing;
}

std::optional<struct stat> FolderListing::status(const std::string& name, bool follow_link) const {
  if (!dir_) return std::nullopt;
  struct stat st {};
  if (::fstatat(::dirfd(dir_.get()), name.c_str(), &st, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return st;
}

}  // namespace vt::files
