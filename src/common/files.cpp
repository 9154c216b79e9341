/*
 * Reads a file to its end through one descriptor and turns the system's error number into an
 * outcome. try_read_file does the work; the two other readers call it and turn a failure into an
 * exception or an empty optional. No state is shared between calls.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt::files {
namespace {

FileRead failed(int error) {
  FileRead out;
  out.state = error == ENOENT || error == ENOTDIR ? ReadState::absent : ReadState::unreadable;
  out.error = std::error_code(error, std::generic_category());
  return out;
}

}  // namespace

FileRead try_read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  FileRead out;
  struct stat st {};
  // The size only saves reallocations. The loop below reads until the end, so a file that grows
  // meanwhile or reports size 0 is still read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // errno is copied into the result before `closer` runs, so closing cannot change the error
    // reported.
    if (n < 0) return failed(errno);  // a folder ends here too (EISDIR)
    if (n == 0) break;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  out.state = ReadState::read;
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  FileRead got = try_read_file(path);
  if (got.state != ReadState::read) throw std::system_error(got.error, "cannot read " + path.string());
  return std::move(got.text);
}

std::optional<std::string> read_file_if_readable(const std::filesystem::path& path) {
  FileRead got = try_read_file(path);
  if (got.state != ReadState::read) return std::nullopt;
  return std::move(got.text);
}

}  // namespace vt::files
