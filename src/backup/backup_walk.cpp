/*
 * Walks a folder tree with one lstat per entry and hands each visible regular file to the caller's
 * visitor.
 */
#include "backup/backup_walk.hpp"

#include <sys/stat.h>

#include <system_error>

namespace vt::server::backup {

void walk_files(const fs::path& root, const fs::path& start, const FileVisitor& visit) {
  const std::string prefix = root.string() + "/";
  std::error_code ec;
  fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string& path = it->path().native();
    // Were there no slash, npos + 1 would wrap to 0 and the first character would be tested.
    const bool hidden = path[path.rfind('/') + 1] == '.';
    struct stat details {};
    // lstat describes a link itself, so a symbolic link is neither directory nor regular file and
    // is dropped below.
    if (::lstat(path.c_str(), &details) != 0) continue;
    if (S_ISDIR(details.st_mode)) {
      if (hidden) it.disable_recursion_pending();
      continue;
    }
    if (hidden || !S_ISREG(details.st_mode) || !path.starts_with(prefix)) continue;
    // Whole seconds, cut toward the past as the file's time is kept.
    const Signature signature{static_cast<std::int64_t>(details.st_mtim.tv_sec),
                              static_cast<std::uint64_t>(details.st_size)};
    visit(path.substr(prefix.size()), it->path(), signature);
  }
}

}  // namespace vt::server::backup
