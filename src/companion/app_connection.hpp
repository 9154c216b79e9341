#pragma once
// One HTTP exchange with the companion app on its loopback port, over a plain socket so that
// bodies pass in pieces both ways and no header is added behind the caller's back.
#include <cstddef>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

namespace vt::companion {

struct AnswerHead {
  int status = 0;
  server::Headers headers;
};

class AppConnection {
 public:
  // Connects to 127.0.0.1:`port`; every later wait is bounded by `timeout_s`. Throws
  // std::runtime_error.
  AppConnection(int port, int timeout_s);
  ~AppConnection();
  AppConnection(const AppConnection&) = delete;
  AppConnection& operator=(const AppConnection&) = delete;

  // Sends all of `data`. Throws std::runtime_error.
  void send(std::string_view data);
  // Reads the status line and headers of the answer. Throws std::runtime_error.
  AnswerHead read_head();
  // The next piece of the answer's body: the count read, 0 once the app closed the connection.
  std::size_t read_some(char* buffer, std::size_t capacity);

 private:
  int fd_ = -1;
  int timeout_ms_;
  std::string pending_;  // body bytes read together with the head
};

}  // namespace vt::companion
