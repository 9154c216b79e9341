/*
 * Serves one request on a connected socket and closes it. serve_connection first decides whether
 * the peer may be served, then reads the head and passes it to serve_parsed, which copies it into
 * a Request and calls the handler with a SocketResponder for the answer. The body is not fetched
 * at that point: BodyPieces reads it when the handler asks, from the same stream and buffer as the
 * head, because the first bytes of the body may already sit in that buffer. Standard exceptions
 * are logged here and go no further.
 */
#include "http/http_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <limits>
#include <optional>
#include <stdexcept>

#include "common/ip_text.hpp"
#include "common/local_addresses.hpp"
#include "common/log.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"
#include "http/peer_owner.hpp"
#include "http/response.hpp"
#include "http/route.hpp"
#include "http/socket_io.hpp"

namespace vt::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

// A head above 65536 bytes makes the read fail, and serve_connection answers it with 400.
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr const char* kServerBanner = "VeltradaLocal/0.1";

class SocketResponder : public Responder {
 public:
  explicit SocketResponder(int fd) : fd_(fd) {}

  bool begin(int status, const Headers& headers) override {
    if (started_) return false;
    // Set before sending, so a head that fails to leave still counts as begun and a second one is
    // refused.
    started_ = true;
    // No length is added here; under HTTP/1.0 a body without one ends when the connection closes.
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
    // Also false before begin, because open_ starts false; once a send has failed, nothing more is
    // sent.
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
  return net::ip_text(reinterpret_cast<const sockaddr*>(&addr));
}

// Only this program's own user is served from this computer: any other account could read the
// page's write token or drive the token-free MCP route. Peers on other computers reach only the
// extra address, whose guard refuses them. Without socket diagnostics in the kernel every peer
// is served, and that is said once.
bool peer_may_be_served(int fd, const std::string& peer_address) {
  if (!net::is_local_address(peer_address)) return true;
  const PeerOwner owner = peer_owner(fd);
  if (owner.lookup == PeerLookup::unavailable) {
    static std::atomic<bool> said{false};
    // The exchange lets just one of several threads see false, so the line is logged once per
    // process.
    if (!said.exchange(true))
      log::line("local", "the kernel cannot tell who owns a connection (no socket diagnostics); "
                         "every local connection is served");
    return true;
  }
  // An owner that was looked up but not found is refused, just like another user.
  return owner.lookup == PeerLookup::found && owner.uid == ::geteuid();
}

// Reads the body after the head, piece by piece, under the body's rate rule.
class BodyPieces {
 public:
  BodyPieces(DeadlineReader& stream, beast::flat_buffer& buffer,
             bhttp::request_parser<bhttp::empty_body>& head)
      : stream_(stream), buffer_(buffer), head_(head) {}

  std::size_t read(char* data, std::size_t capacity) {
    if (!body_) {
      if (head_.is_done()) return 0;
      stream_.start_body();
      // The new parser takes over the state of the head parser, which is moved from and must not
      // be read afterwards; serve_parsed therefore copies all it needs before calling the handler.
      body_.emplace(std::move(head_));
    }
    while (!body_->is_done()) {
      body_->get().body().data = data;
      body_->get().body().size = capacity;
      boost::system::error_code ec;
      bhttp::read(stream_, buffer_, *body_, ec);
      // This error only says that the caller's space is full, so it is no failure.
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) throw std::runtime_error("the request body could not be read: " + ec.message());
      // The parser leaves the unused room in size: with a capacity of 4096 and 1096 left, 3000
      // bytes arrived. When nothing arrived the loop goes on, since a return of 0 means the end of
      // the body.
      const std::size_t got = capacity - body_->get().body().size;
      if (got > 0) return got;
    }
    return 0;
  }

 private:
  DeadlineReader& stream_;
  beast::flat_buffer& buffer_;
  bhttp::request_parser<bhttp::empty_body>& head_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> body_;
};

void serve_parsed(int fd, bool extra, const std::string& peer, BodyPieces& pieces,
                  const bhttp::request_parser<bhttp::empty_body>& head,
                  const RequestHandler& handle) {
  const auto& msg = head.get();
  Request request;
  request.method = std::string(msg.method_string());
  request.target = std::string(msg.target());
  std::tie(request.path, request.query) = url::split_target(request.target);
  for (const auto& field : msg)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.peer_address = peer;
  request.on_extra_address = extra;
  // A chunked body announces no total length, so content_length stays unset and its size shows
  // only while reading.
  if (!head.chunked() && head.content_length()) request.content_length = *head.content_length();
  // Holds a reference to pieces, which lives in serve_connection, so the Request must not be used
  // after that call ends.
  request.read_body = [&pieces](char* data, std::size_t capacity) {
    return pieces.read(data, capacity);
  };
  SocketResponder out(fd);
  handle(request, out);
}

}  // namespace

void serve_connection(int fd, bool extra, const RequestHandler& handle) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // answers leave at once
  try {
    const std::string peer = peer_of(fd);
    if (!peer_may_be_served(fd, peer)) {
      SocketResponder out(fd);
      send_bytes(out, 403, "forbidden peer", "text/plain");
      // This path returns early and so closes the socket itself; the others share the close at the
      // end.
      close_gently(fd);
      return;
    }
    DeadlineReader stream(fd);
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::empty_body> head;
    head.header_limit(kHeaderLimit);
    // Bodies are limited by their route once it is known; the parser's default would refuse a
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
      // A connection that merely ended or timed out was excluded above and is closed without an
      // answer; a head that cannot be parsed gets 400.
      SocketResponder out(fd);
      send_bytes(out, 400, "Bad request", "text/plain");
    } else if (!ec) {
      BodyPieces pieces(stream, buffer, head);
      serve_parsed(fd, extra, peer, pieces, head, handle);
    }
  } catch (const std::exception& e) {
    // Swallowed here so that the socket is still closed below and the caller's thread goes on.
    log::line("local", std::string("connection failed: ") + e.what());
  }
  close_gently(fd);
}

}  // namespace vt::server
