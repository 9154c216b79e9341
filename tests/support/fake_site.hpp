#pragma once
// A scripted web site on a given address and port, over plain HTTP or over TLS with the network
// sandbox's test certificate; every request it gets is recorded (trap servers are sites
// without routes whose record must stay empty).
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_http_server.hpp"

namespace vt::test {

class FakeSite {
 public:
  using Handler = FakeHttpServer::Handler;

  // Listens at once; throws when the address and port cannot be bound. Port 0 takes a free one.
  FakeSite(const std::string& address, int port, bool tls = false);
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  int port() const { return port_; }

  // Routes match the path for any method; a route whose path holds "?" matches the whole
  // target instead. Unmatched requests get 404.
  void on(const std::string& path, FakeReply reply);
  void on(const std::string& path, Handler handler);

  std::vector<FakeRequest> requests() const;
  std::size_t count(const std::string& path) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::string address_;
  int port_ = 0;
  std::thread acceptor_;
};

// A redirect answer to `location`.
FakeReply redirect_to(const std::string& location, int status = 302);

}  // namespace vt::test
