/*
 * Binds a loopback socket in the constructor, accepts on one thread and runs serve_ for each
 * connection on another. The acceptor and the destructor share clients_ and sockets_. Teardown has
 * a fixed order: stop accepting, shut the connections down, join, then close the descriptors.
 */
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vt::test {

bool read_exact(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, data, size, 0);
    // recv gives 0 once the peer has closed and -1 on an error; bytes stored before that stay in
    // `data`.
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

LoopbackListener::LoopbackListener(std::function<void(int client)> serve) : serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("a fake server cannot listen on 127.0.0.1");
  }
  // The bind left the port at 0, so the kernel chose one; getsockname tells which.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) break;
      std::lock_guard lock(mutex_);
      sockets_.push_back(client);
      clients_.emplace_back([this, client] { serve_(client); });
    }
  });
}

LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  std::vector<std::thread> clients;
  {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    clients.swap(clients_);
  }
  for (auto& client : clients) client.join();
  // Closing waits for the joins, so no number can be handed out again while a client thread still
  // uses it.
  for (int fd : sockets_) ::close(fd);
}

}  // namespace vt::test
