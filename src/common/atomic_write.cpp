/*
 * Replaces files so that the target's name leads to either the old or the new content. Both
 * writers follow the same order: flush the file, rename it over the target, then flush the folder
 * that holds the name. Failures are thrown from errno, so cleanup code has to save and restore it
 * around its own system calls.
 */
#include "common/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/temporary_name.hpp"

namespace vt {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Makes the rename itself durable. Failures are ignored because the target has already been
// replaced by then. A bare file name has no parent path, so "." stands in.
void flush_folder_of(const std::filesystem::path& target) {
  const std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

mode_t replacement_mode(const std::filesystem::path& target, mode_t mode, ExistingMode existing) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return mode;
  const mode_t own = st.st_mode & 07777;
  // With narrow, a 0644 target and a mode of 0600 give 0600, while a 0400 target stays 0400.
  return existing == ExistingMode::keep ? own : (own & mode);
}

void move_over(const std::filesystem::path& temp, const std::filesystem::path& target) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open a temporary file");
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail("cannot flush a temporary file");
  }
  ::close(fd);
  // A rename works only within one file system, so temp has to be on the same one as target.
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot replace the file");
  flush_folder_of(target);
}

void write_file_atomic(const std::filesystem::path& target, std::string_view data, mode_t mode,
                       ExistingMode existing) {
  mode = replacement_mode(target, mode, existing);
  const auto created = temporary_name::create_beside(target, temporary_name::kHiddenTmp, mode);
  const auto& temp = created.path;
  int fd = created.fd;
  if (fd < 0) fail("cannot create a temporary file");
  // Shared exit for failures once the temporary file exists: it closes and removes the file, then
  // throws with the errno of the call that failed.
  auto abandon = [&](const char* what) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    fail(what);
  };
  // The umask may have narrowed the mode at creation; the file gets exactly the mode chosen.
  if (::fchmod(fd, mode) != 0) abandon("cannot set the temporary file's mode");
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    // One call may take only part of the data, so the loop moves on by what was written; an
    // interrupted call is simply repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon("cannot write a temporary file");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) abandon("cannot flush a temporary file");
  int closed = ::close(fd);
  // Cleared before the result is checked, so that abandon() does not close the same number twice;
  // another thread may already have been given it.
  fd = -1;
  if (closed != 0) abandon("cannot close a temporary file");
  if (::rename(temp.c_str(), target.c_str()) != 0) abandon("cannot replace the file");
  flush_folder_of(target);
}

void write_file_atomic_keeping_mode(const std::filesystem::path& target, std::string_view data,
                                    mode_t mode_if_new) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // For a regular target, replacement_mode() reads the bits again, so the mode passed here matters
  // for a new file or a target that is not a regular file.
  write_file_atomic(target, data, exists ? (existing.st_mode & 0777) : mode_if_new);
}

}  // namespace vt
