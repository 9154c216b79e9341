#include "workspace/name_claim.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/temporary_name.hpp"
#include "common/wall_clock.hpp"

namespace vt::server::name_claim {
namespace {

// Enough for any real folder; a sequence that never finds a free name is a fault, not a wait.
constexpr int kMaxTries = 100000;

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// A hidden name beside the target, unique to this writer: scans never list it.
fs::path hidden_temp(const fs::path& folder, const std::string& name) {
  return temporary_name::beside(folder / name, temporary_name::kHiddenPart);
}

// Removes a temporary file or folder when the work that needed it did not finish.
class TempGuard {
 public:
  explicit TempGuard(fs::path path) : path_(std::move(path)) {}
  ~TempGuard() {
    if (armed_) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  void release() { armed_ = false; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool armed_ = true;
};

void keep_times(const fs::path& target, const struct stat& source) {
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    fail(errno, "cannot keep the modification time of " + target.string());
}

void copy_file_keeping_time(const fs::path& source, const fs::path& target, bool keep_time) {
  fs::copy_file(source, target);  // refuses an existing target
  if (!keep_time) return;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) fail(errno, "cannot read " + source.string());
  keep_times(target, st);
}

// A copy of a file or folder tree: links stay links, modification times are kept. Entries
// that hold no data (sockets, pipes) are left out.
void copy_tree(const fs::path& source, const fs::path& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) fail(errno, "cannot read " + source.string());
  if (S_ISLNK(st.st_mode)) {
    fs::copy_symlink(source, target);
    keep_times(target, st);
  } else if (S_ISREG(st.st_mode)) {
    copy_file_keeping_time(source, target, true);
  } else if (S_ISDIR(st.st_mode)) {
    if (::mkdir(target.c_str(), st.st_mode & 07777) != 0)
      fail(errno, "cannot create " + target.string());
    for (const auto& entry : fs::directory_iterator(source))
      copy_tree(entry.path(), target / entry.path().filename());
    keep_times(target, st);
  }
}

// For file systems without a rename that refuses to replace: claim the name with a step that
// fails when it is taken, then move onto what was claimed.
bool move_if_free_without_noreplace(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) fail(errno, "cannot read " + from.string());
  if (S_ISDIR(st.st_mode)) {
    // A rename replaces an empty folder, and the one just made is ours.
    if (::mkdir(to.c_str(), 0700) != 0) {
      if (errno == EEXIST) return false;
      fail(errno, "cannot create " + to.string());
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int error = errno;
      ::rmdir(to.c_str());
      fail(error, "cannot move " + from.string());
    }
    return true;
  }
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != EOPNOTSUPP) fail(errno, "cannot move " + from.string());
  // No hard links either: an exclusive create holds the name until the rename lands on it.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail(errno, "cannot create " + to.string());
  }
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    fail(error, "cannot move " + from.string());
  }
  return true;
}

// Moves `from` into `folder` under the first free name; same file system only.
fs::path place(const fs::path& from, const fs::path& folder, const NameSequence& names) {
  for (int n = 1; n <= kMaxTries; ++n) {
    fs::path target = folder / names(n);
    if (move_if_free(from, target)) return target;
  }
  fail(EEXIST, "no free name in " + folder.string());
}

void write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "cannot write " + path.string());
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

NameSequence numbered_before_extension(std::string name) {
  return [name = std::move(name)](int n) {
    if (n <= 1) return name;
    const auto dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(n) + ")";
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
  };
}

bool move_if_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) return false;
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
    return move_if_free_without_noreplace(from, to);
  fail(errno, "cannot move " + from.string());
}

fs::path move_to_free_name(const fs::path& from, const fs::path& folder,
                           const NameSequence& names) {
  try {
    return place(from, folder, names);
  } catch (const std::system_error& e) {
    if (e.code() != std::errc::cross_device_link) throw;
  }
  TempGuard copy(hidden_temp(folder, from.filename().string()));
  copy_tree(from, copy.path());
  fs::path placed = place(copy.path(), folder, names);
  copy.release();
  fs::remove_all(from);  // a failure leaves both copies, never none
  return placed;
}

fs::path write_to_free_name(const fs::path& folder, const NameSequence& names,
                            std::string_view data) {
  return write_to_free_name(folder, names, [data](const auto& write) { write(data); });
}

fs::path write_to_free_name(const fs::path& folder, const NameSequence& names,
                            const ContentProducer& produce) {
  const auto created = temporary_name::create_beside(folder / names(1), temporary_name::kHiddenPart, 0644);
  const fs::path& temp = created.path;
  const int fd = created.fd;
  if (fd < 0) fail(errno, "cannot create a file in " + folder.string());
  TempGuard guard(temp);
  try {
    produce([&](std::string_view piece) { write_all(fd, piece, temp); });
    if (::fsync(fd) != 0) fail(errno, "cannot flush " + temp.string());
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail(errno, "cannot close " + temp.string());
  fs::path placed = place(temp, folder, names);
  guard.release();
  return placed;
}

fs::path copy_to_free_name(const fs::path& source, const fs::path& folder,
                           const NameSequence& names) {
  TempGuard temp(hidden_temp(folder, names(1)));
  copy_file_keeping_time(source, temp.path(), true);
  fs::path placed = place(temp.path(), folder, names);
  temp.release();
  return placed;
}

fs::path keep_aside_as_broken(const fs::path& file) {
  const std::string broken =
      file.filename().string() + ".broken-" + wall_clock::file_stamp(wall_clock::now_seconds());
  const auto names = [&broken](int n) { return n <= 1 ? broken : broken + "-" + std::to_string(n); };
  return place(file, file.parent_path(), names);
}

bool copy_if_free(const fs::path& source, const fs::path& target) {
  TempGuard temp(hidden_temp(target.parent_path(), target.filename().string()));
  copy_file_keeping_time(source, temp.path(), false);
  if (!move_if_free(temp.path(), target)) return false;
  temp.release();
  return true;
}

}  // namespace vt::server::name_claim
