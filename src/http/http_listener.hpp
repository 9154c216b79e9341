#pragma once
// A listening socket of the workspace server. Each connection is served on a thread of its own
// (from an elastic pool): the request head is read, the request dispatched, the answer
// written, and the connection closed (HTTP/1.0, one request per connection). At most
// kMaxConnections are served at once by all listeners of the process together.
#include <cstddef>
#include <memory>
#include <string>

#include "common/elastic_pool.hpp"
#include "http/http_types.hpp"

namespace vt::server {

inline constexpr std::ptrdiff_t kMaxConnections = 256;

class Listener {
 public:
  // Binds and listens on (address, port). Throws std::system_error when the address cannot be
  // bound (taken, or not an address of this computer). `extra` marks the optional second
  // address, whose peers the guard checks. Every request is answered by `handle`.
  Listener(const std::string& address, int port, bool extra, RequestHandler handle);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const;
  // Accepts connections until the process ends, pausing while kMaxConnections are being served
  // (further clients wait in the listen queue). A connection for which no thread can be had is
  // closed at once.
  [[noreturn]] void serve(ElasticPool& pool);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::server
