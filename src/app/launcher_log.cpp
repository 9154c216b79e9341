/*
 * Writes log lines straight to the standard error descriptor and can point both standard streams
 * at a log file, after which the same lines land there.
 */
#include "app/launcher_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vt::app {

void launcher_log(std::string_view text) {
  std::string line(text);
  line += '\n';
  // One write, so that lines of other threads never land inside this one.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    // A signal interrupted the call before any byte was written, so the same remainder is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool send_output_to_log(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto file = folder / "log.txt";
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    launcher_log("cannot open " + file.string() + ": " + std::strerror(errno));
    return false;
  }
  // Buffered text belongs to the old streams, so it must leave before the descriptors change.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return true;
}

}  // namespace vt::app
