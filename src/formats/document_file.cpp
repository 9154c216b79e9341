#include "formats/document_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vt::server {
namespace {

[[noreturn]] void fail(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

DocumentFile DocumentFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno, "cannot open the file");
  return DocumentFile(fd, std::nullopt);
}

DocumentFile DocumentFile::open_regular(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(errno, "cannot open the file");
  DocumentFile file(fd, std::nullopt);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail(EISDIR, "cannot open the file");
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

DocumentFile::DocumentFile(DocumentFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
}

DocumentFile::~DocumentFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t DocumentFile::size() const {
  if (size_) return *size_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno, "stat");
  return static_cast<std::uint64_t>(st.st_size);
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
    const std::size_t want = max_bytes - bytes.size();
    const ssize_t n = read_some(buffer, want < sizeof buffer ? want : sizeof buffer);
    if (n < 0) fail(errno, "cannot read the file");
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace vt::server
