/*
 * Opens a file once and keeps its descriptor with the size, device and inode seen at that moment.
 * Reads go through the descriptor and share its position, so each continues where the last one
 * stopped. Path lookups compare device and inode to make sure a name still leads to the same file.
 * One object owns the descriptor at a time, and a moved-from object holds -1.
 */
#include "formats/document_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>

namespace vt::server {
namespace {

[[noreturn]] void fail(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

constexpr std::string_view kFdFolder = "/proc/self/fd/";

// For descriptor 7 this is /proc/self/fd/7, which has that meaning only inside this process.
std::filesystem::path fd_link(int fd) { return std::string(kFdFolder) + std::to_string(fd); }

}  // namespace

DocumentFile DocumentFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(errno, "cannot open the file");
  // The object takes over the descriptor before the checks, so its destructor closes it when fail
  // throws.
  DocumentFile file(fd, path);
  struct stat st {};
  // A folder opens for reading without an error and is caught here. A failing fstat is reported as
  // EISDIR too.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail(EISDIR, "cannot open the file");
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  file.device_ = st.st_dev;
  file.inode_ = st.st_ino;
  return file;
}

DocumentFile::DocumentFile(DocumentFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), size_(other.size_),
      device_(other.device_), inode_(other.inode_) {
  // Otherwise both destructors would close the same number, which may belong to another file by
  // then.
  other.fd_ = -1;
}

DocumentFile& DocumentFile::operator=(DocumentFile&& other) noexcept {
  // Without this check, assigning an object to itself would close its own descriptor.
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  fd_ = other.fd_;
  path_ = std::move(other.path_);
  size_ = other.size_;
  device_ = other.device_;
  inode_ = other.inode_;
  other.fd_ = -1;
  return *this;
}

DocumentFile::~DocumentFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path DocumentFile::real_path() const {
  char target[PATH_MAX];
  // readlink writes no ending NUL, so the string below is built from the count n.
  const ssize_t n = ::readlink(fd_link(fd_).c_str(), target, sizeof target - 1);
  if (n > 0 && target[0] == '/') {
    std::filesystem::path real(std::string(target, static_cast<std::size_t>(n)));
    // A file removed since it was opened is named "... (deleted)": no path leads to it.
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
      return real;
    fail(ENOENT, "cannot resolve the file");
  }
  // Without /proc: the path as opened, resolved now, must still lead to the same file.
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path_, ec);
  struct stat st {};
  if (ec || ::stat(real.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)
    fail(ec ? ec.value() : ENOENT, "cannot resolve the file");
  return real;
}

std::filesystem::path DocumentFile::descriptor_path() const { return fd_link(fd_); }

std::filesystem::path DocumentFile::shown(const std::filesystem::path& path) {
  if (path.native().rfind(kFdFolder, 0) != 0) return path;
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  // When the link cannot be read, the descriptor path itself is shown.
  return n > 0 ? std::filesystem::path(std::string(target, static_cast<std::size_t>(n))) : path;
}

ssize_t DocumentFile::read_some(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::string DocumentFile::read_up_to(std::size_t max_bytes) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < max_bytes) {
    // A short read is not the end, only 0 is. For 100000 bytes the first round asks for 65536 and,
    // if that is filled, the next for 34464.
    const std::size_t want = max_bytes - bytes.size();
    const ssize_t n = read_some(buffer, want < sizeof buffer ? want : sizeof buffer);
    if (n < 0) fail(errno, "cannot read the file");
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace vt::server
