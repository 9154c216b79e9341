/*
 * Points descriptor 2 at the log file, so output written to standard error by any code in the
 * process lands there.
 */
#include "app/console_start.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vt::mcp {

void start_log(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "mcp-log.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
  // Text still buffered must go to the old destination before the descriptor changes.
  std::fflush(stderr);
  const bool moved = ::dup2(fd, STDERR_FILENO) >= 0;
  // Saved because close may overwrite errno before the failure is reported.
  const int saved = errno;
  ::close(fd);
  if (!moved) throw std::system_error(saved, std::generic_category(), "cannot log to " + file.string());
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace vt::mcp
