// Requests as bytes on a socket through the connection code: the head parser, the body
// readers (held, streamed, drained), the guard, the access rules and dispatch.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "http/client_error.hpp"
#include "http/dispatch.hpp"
#include "http/http_connection.hpp"
#include "http/response.hpp"

namespace {

using namespace vt::server;

// Larger inputs could fill the socket before the connection reads them.
constexpr std::size_t kMaxInput = 64 * 1024;

// The table mixes prefix and exact matches, open, token and origin access, held and streamed
// bodies, and handlers that throw a client error or a plain runtime error, so that one input
// format can reach each of these paths.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"GET", Match::prefix, "/qvl/", Access::open,
       [](Request& r, Responder&) -> Result {
         return Answer::of(200, vt::Json{{"path", r.path}, {"query", r.query}});
       }},
      {"POST", Match::exact, "/held", Access::open,
       [](Request& r, Responder&) -> Result {
         return Answer::of(200, vt::Json{{"bytes", r.body().size()}});
       }},
      {"POST", Match::exact, "/stream", Access::open,
       [](Request& r, Responder&) -> Result {
         std::size_t bytes = 0;
         r.stream_body([&](std::string_view piece) { bytes += piece.size(); });
         return Answer::of(200, vt::Json{{"bytes", bytes}});
       },
       /*streams_body=*/true},
      {"POST", Match::prefix, "/t/", Access::token,
       [](Request&, Responder&) -> Result { throw BadRequest("no"); }},
      {"PUT", Match::exact, "/o", Access::origin,
       [](Request&, Responder&) -> Result { throw std::runtime_error("boom"); }},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  static const std::string token = "fuzz-token";
  static const std::vector<std::string> hosts = {"127.0.0.1", "localhost"};
  const Site site{routes(), token, hosts, 9720, nullptr};
  int ends[2];
  // A connected socket pair stands in for a network connection: ends[0] plays the client and
  // ends[1] is handed to the server code.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  // One thread plays both sides and sends the whole input before anything reads it, so the buffers
  // are asked to be well above kMaxInput; a blocking send into a full socket would hang.
  const int buffer = 1 << 20;
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size) {
    // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(ends[0], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(ends[0], SHUT_WR);
  serve_connection(ends[1], false,
                   [&site](Request& request, Responder& out) { handle_request(request, out, site); });
  char sink[4096];
  // Reads the replies away until end of stream or an error. This relies on serve_connection having
  // closed its end, since recv would otherwise block.
  while (::recv(ends[0], sink, sizeof sink, 0) > 0) {
  }
  ::close(ends[0]);
  return 0;
}
