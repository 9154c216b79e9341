#include "http/socket_io.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vt::server {
namespace {

using namespace std::chrono_literals;

// Short limits, so that a broken rule shows in a fraction of a second.
const ReadRules kRules{300ms, 300ms, 64};

// A client that sends `piece` bytes every `every` until stopped or `total` bytes are sent,
// then closes its end.
class Sender {
 public:
  Sender(int fd, std::size_t piece, std::chrono::milliseconds every, std::size_t total)
      : thread_([=, this] {
          const std::string bytes(piece, 'x');
          for (std::size_t sent = 0; !stop_ && sent < total; sent += piece) {
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) <= 0) break;
            std::this_thread::sleep_for(every);
          }
          ::shutdown(fd, SHUT_WR);
        }) {}
  ~Sender() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Outcome {
  boost::system::error_code error;
  std::size_t bytes = 0;
};

// Reads until an error or the end, at most 20 s (a hang shows as the bound).
Outcome read_all(DeadlineReader& reader) {
  Outcome out;
  char buffer[4096];
  const auto give_up = Clock::now() + 20s;
  while (Clock::now() < give_up) {
    out.bytes += reader.read_some(boost::asio::buffer(buffer), out.error);
    if (out.error) return out;
  }
  return out;
}

class SocketIo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  void TearDown() override {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  int ends_[2];
};

// One byte now and then kept a connection for ever while each read had its own time-out.
TEST_F(SocketIo, ATricklingHeadIsCutOffAtItsDeadline) {
  Sender trickle(ends_[0], 1, 50ms, 1000);
  DeadlineReader reader(ends_[1], kRules);
  const Outcome out = read_all(reader);
  EXPECT_EQ(out.error, boost::asio::error::timed_out);
  EXPECT_GT(out.bytes, 0u);
}

TEST_F(SocketIo, ABodyMustKeepItsMinimumRate) {
  {
    Sender trickle(ends_[0], 1, 50ms, 1000);
    DeadlineReader reader(ends_[1], kRules);
    reader.start_body();
    EXPECT_EQ(read_all(reader).error, boost::asio::error::timed_out);
  }
  int again[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, again), 0);
  {
    // Faster than the rule asks, for longer than several windows: read to its end.
    Sender steady(again[0], 512, 50ms, 512 * 30);
    DeadlineReader reader(again[1], kRules);
    reader.start_body();
    const Outcome out = read_all(reader);
    EXPECT_EQ(out.error, boost::asio::error::eof);
    EXPECT_EQ(out.bytes, 512u * 30);
  }
  ::close(again[0]);
  ::close(again[1]);
}

}  // namespace
}  // namespace vt::server
