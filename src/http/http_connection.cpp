#include "http/http_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>

#include "common/log.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"
#include "http/response.hpp"
#include "http/route.hpp"

namespace vt::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

constexpr int kHeadTimeoutMs = 30'000;   // a client that sends nothing is dropped
constexpr int kBodyTimeoutMs = 60'000;   // between two pieces of a body
constexpr int kWriteTimeoutMs = 60'000;  // a client that reads nothing is dropped
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr const char* kServerBanner = "VeltradaLocal/0.1";

// A blocking socket stream with time-outs, as Beast's synchronous reads expect.
class TimedStream {
 public:
  TimedStream(int fd, int read_timeout_ms) : fd_(fd), read_timeout_ms_(read_timeout_ms) {}
  void set_read_timeout(int ms) { read_timeout_ms_ = ms; }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, read_timeout_ms_);
      if (ready == 0) {
        ec = asio::error::timed_out;
        return 0;
      }
      ssize_t n = ready < 0 ? -1 : ::recv(fd_, b.data(), b.size(), 0);
      if (n < 0) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
      }
      if (n == 0) ec = asio::error::eof;
      return static_cast<std::size_t>(n);
    }
    return 0;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  int fd_;
  int read_timeout_ms_;
};

// Sends everything; `more` tells the kernel that the body follows, so that a head and a small
// body leave in one segment.
bool send_all(int fd, std::string_view data, bool more = false) {
  while (!data.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kWriteTimeoutMs) <= 0) return false;
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class SocketResponder : public Responder {
 public:
  explicit SocketResponder(int fd) : fd_(fd) {}

  bool begin(int status, const Headers& headers) override {
    if (started_) return false;
    started_ = true;
    std::string head = "HTTP/1.0 " + std::to_string(status) + " " +
                       std::string(bhttp::obsolete_reason(bhttp::int_to_status(status))) + "\r\n";
    head += "Server: ";
    head += kServerBanner;
    head += "\r\nDate: " + wall_clock::http_date(wall_clock::now_seconds()) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    open_ = send_all(fd_, head, /*more=*/true);
    return open_;
  }

  bool write(std::string_view data) override {
    if (!open_) return false;
    open_ = send_all(fd_, data);
    return open_;
  }

 private:
  int fd_;
  bool open_ = false;
};

std::string peer_of(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char buf[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, buf, sizeof buf);
  else if (addr.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, buf, sizeof buf);
  return buf;
}

// Ends the connection so that the answer is not lost to a reset: stop sending, then read and
// drop what the client still sends for a short while.
void close_gently(int fd) {
  ::shutdown(fd, SHUT_WR);
  char sink[16384];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t drained = 0;
  while (drained < (1u << 20) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) break;
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void serve_parsed(int fd, bool extra, TimedStream& stream, beast::flat_buffer& buffer,
                  bhttp::request_parser<bhttp::empty_body>& head, const RequestHandler& handle) {
  auto& msg = head.get();
  Request request;
  request.method = std::string(msg.method_string());
  request.target = std::string(msg.target());
  std::tie(request.path, request.query) = url::split_target(request.target);
  for (const auto& field : msg)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.peer_address = peer_of(fd);
  request.on_extra_address = extra;
  request.read_body = [&]() -> std::string {
    if (head.is_done()) return {};
    stream.set_read_timeout(kBodyTimeoutMs);
    bhttp::request_parser<bhttp::string_body> body(std::move(head));
    body.body_limit(std::numeric_limits<std::uint64_t>::max());  // bodies are held whole
    boost::system::error_code ec;
    bhttp::read(stream, buffer, body, ec);
    if (ec) throw std::runtime_error("the request body could not be read: " + ec.message());
    return std::move(body.get().body());
  };
  std::optional<bhttp::request_parser<bhttp::buffer_body>> pieces;
  request.read_body_some = [&](char* out, std::size_t capacity) -> std::size_t {
    if (!pieces) {
      if (head.is_done()) return 0;
      stream.set_read_timeout(kBodyTimeoutMs);
      pieces.emplace(std::move(head));
    }
    while (!pieces->is_done()) {
      pieces->get().body().data = out;
      pieces->get().body().size = capacity;
      boost::system::error_code ec;
      bhttp::read(stream, buffer, *pieces, ec);
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) throw std::runtime_error("the request body could not be read: " + ec.message());
      std::size_t got = capacity - pieces->get().body().size;
      if (got > 0) return got;
    }
    return 0;
  };
  SocketResponder out(fd);
  handle(request, out);
}

}  // namespace

void serve_connection(int fd, bool extra, const RequestHandler& handle) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // answers leave at once
  try {
    TimedStream stream(fd, kHeadTimeoutMs);
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::empty_body> head;
    head.header_limit(kHeaderLimit);
    // The body is held whole and has no size limit; the parser's default would refuse a
    // Content-Length above 1 MiB already while reading the head.
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    bhttp::read_header(stream, buffer, head, ec);
    if (ec == bhttp::error::bad_content_length) {
      // The body's length is no whole number: the request fails like a failing handler.
      Request request;
      request.method = std::string(head.get().method_string());
      request.path = url::split_target(std::string(head.get().target())).first;
      SocketResponder out(fd);
      send_answer(out, server_failure(request, std::runtime_error("bad Content-Length")));
    } else if (ec && ec != asio::error::eof && ec != asio::error::timed_out &&
               ec != bhttp::error::end_of_stream) {
      SocketResponder out(fd);
      send_bytes(out, 400, "Bad request", "text/plain");
    } else if (!ec) {
      serve_parsed(fd, extra, stream, buffer, head, handle);
    }
  } catch (const std::exception& e) {
    log::line("local", std::string("connection failed: ") + e.what());
  }
  close_gently(fd);
}

}  // namespace vt::server
