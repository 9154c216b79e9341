#pragma once
// A TCP listener on a free 127.0.0.1 port for scripted fake servers: every accepted connection
// is handed to `serve` on a thread of its own. Stopping (the destructor) closes the listener,
// shuts every connection down so that `serve` returns, and joins all threads.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::test {

// Reads exactly `size` bytes; false when the connection ends first.
bool read_exact(int fd, char* data, std::size_t size);

class LoopbackListener {
 public:
  explicit LoopbackListener(std::function<void(int client)> serve);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  bool stopping() const { return stopping_; }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> clients_;
  std::vector<int> sockets_;
  std::thread acceptor_;
};

}  // namespace vt::test
