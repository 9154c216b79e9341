#include "http/http_listener.hpp"

#include <fcntl.h>

#include <utility>  // needed before Boost.Asio 1.74 under C++20
#include <boost/asio.hpp>

#include <chrono>
#include <semaphore>
#include <thread>

#include "http/http_connection.hpp"

namespace vt::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Listener::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  bool extra = false;
  RequestHandler handle;
};

namespace {

tcp::endpoint endpoint_for(asio::io_context& io, const std::string& address, int port) {
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (!ec) return {ip, static_cast<unsigned short>(port)};
  tcp::resolver resolver(io);
  auto results = resolver.resolve(address, std::to_string(port));  // throws when unknown
  return *results.begin();
}

}  // namespace

Listener::Listener(const std::string& address, int port, bool extra, RequestHandler handle)
    : impl_(std::make_unique<Impl>()) {
  impl_->extra = extra;
  impl_->handle = std::move(handle);
  auto endpoint = endpoint_for(impl_->io, address, port);
  impl_->acceptor.open(endpoint.protocol());
  // No program started from here may inherit the listening socket and keep the port bound.
  ::fcntl(impl_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
}

Listener::~Listener() = default;

int Listener::port() const { return impl_->acceptor.local_endpoint().port(); }

namespace {

// Taken before each accept and given back when the connection ends: with every slot taken the
// accept loops pause, and new clients wait in the listen queue.
std::counting_semaphore<kMaxConnections>& connection_slots() {
  static std::counting_semaphore<kMaxConnections> slots(kMaxConnections);
  return slots;
}

}  // namespace

void Listener::serve(ElasticPool& pool) {
  const bool extra = impl_->extra;
  const RequestHandler* handle = &impl_->handle;
  auto& slots = connection_slots();
  for (;;) {
    slots.acquire();
    tcp::socket socket(impl_->io);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    int fd = ec ? -1 : socket.release(ec);
    if (ec || fd < 0) {
      slots.release();
      // Out of descriptors or a connection reset before accept: wait a moment, go on.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const bool running = pool.post([fd, extra, handle, &slots] {
      serve_connection(fd, extra, *handle);
      slots.release();
    });
    if (!running) {
      // No thread can be had: the client learns at once instead of waiting on an open socket.
      ::close(fd);
      slots.release();
    }
  }
}

}  // namespace vt::server
