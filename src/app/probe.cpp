/*
 * Tests a local port in two independent ways, by asking for a known page over HTTP and by trying
 * to bind the address.
 */
#include "app/probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/http_client.hpp"
#include "common/json_io.hpp"

namespace vt::app {

bool running(int port) {
  try {
    http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/qvl/warehouse/plan";
    request.timeout_s = 2;
    request.follow_redirects = false;
    http::Response answer = http::send(request);
    if (!answer.ok()) return false;
    auto body = json_io::parse(answer.body);
    // Another program may also answer 2xx here, so the body has to be an object with the expected
    // key.
    return body && body->is_object() && body->contains("plan");
  } catch (const std::exception&) {
    return false;
  }
}

bool port_taken(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Without a test socket nothing can be learned, so the port counts as taken.
  if (fd < 0) return true;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
  ::close(fd);
  return taken;
}

}  // namespace vt::app
