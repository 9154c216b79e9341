/*
 * Carries one HTTP exchange over a blocking loopback socket: the constructor connects, send pushes
 * the request out, read_head collects bytes up to the blank line, and read_some hands out the
 * body. Body bytes that arrive together with the head wait in pending_ and are handed out before
 * the socket is read again, so read_head has to come before read_some. Each send and recv is
 * preceded by a poll in wait_for, so the timeout bounds a single wait and not the exchange as a
 * whole.
 */
#include "companion/app_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/text.hpp"

namespace vt::companion {
namespace {

// Tested between reads and only while the blank line is still missing, so up to one more 16 KiB
// buffer can be taken in beyond it.
constexpr std::size_t kHeadLimit = 64 * 1024;

// A hang-up or socket error also makes poll report the descriptor as ready; the send or recv that
// follows then tells what happened.
void wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready == 0) throw std::runtime_error("the companion app did not answer in time");
  if (ready < 0) throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
}

// Expects the head as read_head cuts it: the last line still ends in CRLF, and the blank line is
// gone.
AnswerHead parse_head(std::string_view head) {
  AnswerHead parsed;
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  std::size_t space = status_line.find(' ');
  if (status_line.substr(0, 5) != "HTTP/" || space == std::string_view::npos)
    throw std::runtime_error("the companion app sent no HTTP answer");
  try {
    // For "HTTP/1.1 200 OK" the space is at index 8, so the three characters from index 9 give
    // 200.
    parsed.status = std::stoi(std::string(status_line.substr(space + 1, 3)));
  } catch (const std::exception&) {
    throw std::runtime_error("the companion app sent no status");
  }
  // At the final CRLF line_end + 2 equals the size, which ends the loop without an empty last
  // header.
  while (line_end != std::string_view::npos && line_end + 2 < head.size()) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    parsed.headers.emplace_back(std::string(line.substr(0, colon)),
                                std::string(text::trim_view(line.substr(colon + 1))));
  }
  return parsed;
}

}  // namespace

AppConnection::AppConnection(int port, int timeout_s) : timeout_ms_(timeout_s * 1000) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Kept before close, which may overwrite errno. The destructor does not run when a constructor
    // throws, so the descriptor has to be closed here.
    std::string error = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("cannot reach the companion app: " + error);
  }
}

AppConnection::~AppConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void AppConnection::send(std::string_view data) {
  while (!data.empty()) {
    wait_for(fd_, POLLOUT, timeout_ms_);
    // Without MSG_NOSIGNAL, writing to a connection the app has closed would raise SIGPIPE, which
    // by default ends the whole process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the companion app stopped reading");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

AnswerHead AppConnection::read_head() {
  std::string received;
  char buffer[16384];
  for (;;) {
    std::size_t end = received.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The blank line is found at `end`: everything after its four bytes already belongs to the
      // body and must be saved before the head is cut.
      pending_ = received.substr(end + 4);
      received.resize(end + 2);
      return parse_head(received);
    }
    if (received.size() > kHeadLimit)
      throw std::runtime_error("the companion app's head is too long");
    wait_for(fd_, POLLIN, timeout_ms_);
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the companion app closed the connection");
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

std::size_t AppConnection::read_some(char* buffer, std::size_t capacity) {
  // May return fewer bytes than asked for although more wait on the socket; callers loop on the
  // count, and only 0 means the end.
  if (!pending_.empty()) {
    std::size_t n = std::min(capacity, pending_.size());
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }
  for (;;) {
    wait_for(fd_, POLLIN, timeout_ms_);
    ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("reading the companion app failed: ") +
                               std::strerror(errno));
    return static_cast<std::size_t>(n);
  }
}

}  // namespace vt::companion
