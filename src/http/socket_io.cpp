/*
 * Reads, writes and closes sockets, polling with a time limit before each transfer. DeadlineReader
 * asks wait_allowed before every poll: it gives the time left to one fixed deadline during the
 * head and, after start_body, the time left in the current window. send_all has one deadline for
 * its whole call.
 */
#include "http/socket_io.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>

#include <cerrno>

namespace vt::server {
namespace {

using std::chrono::milliseconds;

milliseconds until(Clock::time_point deadline) {
  // Rounded up, because 0.4 ms cut down to 0 would be taken as expired too early.
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : milliseconds(0);
}

}  // namespace

milliseconds DeadlineReader::wait_allowed() {
  if (!reading_body_) return until(head_deadline_);
  // With the default rules, 65536 bytes in 60 seconds earn a fresh window, counted from now, while
  // 65535 end the reading.
  if (Clock::now() >= window_start_ + rules_.body_window) {
    if (window_bytes_ < rules_.body_window_min_bytes) return milliseconds(0);
    window_start_ = Clock::now();
    window_bytes_ = 0;
  }
  return until(window_start_ + rules_.body_window);
}

std::size_t DeadlineReader::read_into(char* data, std::size_t size, boost::system::error_code& ec) {
  ec = {};
  for (;;) {
    const milliseconds wait = wait_allowed();
    if (wait.count() == 0) {
      ec = boost::asio::error::timed_out;
      return 0;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the rule decides on the next round
    const ssize_t n = ready < 0 ? -1 : ::recv(fd_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
    if (n == 0) ec = boost::asio::error::eof;
    window_bytes_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
}

bool send_all(int fd, std::string_view data, bool more) {
  const Clock::time_point deadline = Clock::now() + kWriteDeadline;
  while (!data.empty()) {
    const milliseconds wait = until(deadline);
    if (wait.count() == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // MSG_NOSIGNAL makes writing to a closed connection an ordinary error; without it SIGPIPE
    // could end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_gently(int fd) {
  ::shutdown(fd, SHUT_WR);
  char sink[16384];
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  std::size_t drained = 0;
  // Ends after 1 MiB, two seconds, or 200 ms of silence, whichever comes first. Closing with
  // unread input would make TCP send a reset.
  while (drained < (1u << 20) && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) break;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace vt::server
