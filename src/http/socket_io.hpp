#pragma once
// Reading and writing an accepted socket under the server's deadlines, so that no client can
// hold a connection (and its thread) by sending or reading slowly.
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace vt::server {

using Clock = std::chrono::steady_clock;

// The request head must be whole within this time of the connection's start.
inline constexpr std::chrono::seconds kHeadDeadline{30};
// A body must bring this much in every window (or end within it): a stalled or trickling
// client is cut off after one window.
inline constexpr std::chrono::seconds kBodyWindow{60};
inline constexpr std::size_t kBodyWindowMinBytes = 64 * 1024;
// Each write of an answer (the head, or one piece of the body) must be taken whole in this time.
inline constexpr std::chrono::seconds kWriteDeadline{60};

// The limits a reader enforces; the server's own by default.
struct ReadRules {
  Clock::duration head_deadline = kHeadDeadline;
  Clock::duration body_window = kBodyWindow;
  std::size_t body_window_min_bytes = kBodyWindowMinBytes;
};

// The socket as a synchronous read stream for Beast, failing reads with timed_out once the
// current rule (the head's deadline or the body's rate) is broken.
class DeadlineReader {
 public:
  explicit DeadlineReader(int fd, ReadRules rules = {})
      : fd_(fd), rules_(rules), head_deadline_(Clock::now() + rules.head_deadline) {}

  // From now on the body's rate rule applies instead of the head's deadline.
  void start_body() {
    reading_body_ = true;
    window_start_ = Clock::now();
    window_bytes_ = 0;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() > 0) return read_into(static_cast<char*>(b.data()), b.size(), ec);
    }
    ec = {};
    return 0;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::size_t read_into(char* data, std::size_t size, boost::system::error_code& ec);
  // How long the next wait for data may last; zero once the current rule is broken.
  std::chrono::milliseconds wait_allowed();

  int fd_;
  ReadRules rules_;
  Clock::time_point head_deadline_;
  bool reading_body_ = false;
  Clock::time_point window_start_;
  std::size_t window_bytes_ = 0;
};

// Sends all of `data` within kWriteDeadline; false when the client has gone or took too long.
// `more` tells the kernel that more follows, so that a head and a small body leave together.
bool send_all(int fd, std::string_view data, bool more = false);

// Ends the connection so that the answer is not lost to a reset: stops sending, reads and drops
// what the client still sends for a short while, then closes.
void close_gently(int fd);

}  // namespace vt::server
