/*
 * Serves each connection on its own blocking thread: the accept loop hands the socket to a
 * session, which reads one request, logs it, looks up a handler, writes one reply and closes. The
 * accept loop and the sessions share one State, whose mutex guards the routes, the log and the
 * session list. Destruction stops the accept loop first and then waits for the sessions.
 */
#include "support/fake_site.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include "support/network_sandbox.hpp"

namespace vt::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

struct FakeSite::State {
  asio::io_context io;
  // Built from `io`, so `io` has to stay declared above it.
  tcp::acceptor acceptor{io};
  std::unique_ptr<asio::ssl::context> tls;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;
  std::vector<FakeRequest> log;
  std::vector<std::thread> sessions;
};

namespace {

template <typename Stream>
bool write_all(Stream& stream, const std::string& data) {
  beast::error_code ec;
  asio::write(stream, asio::buffer(data), ec);
  return !ec;
}

template <typename Stream>
void exchange(FakeSite::State& state, Stream& stream) {
  beast::flat_buffer buffer;
  bhttp::request_parser<bhttp::string_body> parser;
  // Beast caps request bodies at 1 MB by default; lifting the cap lets large uploads reach the
  // log.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  beast::error_code ec;
  bhttp::read(stream, buffer, parser, ec);
  if (ec) return;
  const auto& msg = parser.get();
  FakeRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  // "/a?b=1" splits into path "/a" and query "b=1"; without a "?" the path is the whole target.
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  for (const auto& field : msg)
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  req.body = msg.body();
  FakeSite::Handler handler;
  {
    std::lock_guard lock(state.mutex);
    // Logged before the handler runs, so a test that has its reply also finds the request in the
    // log.
    state.log.push_back(req);
    // The whole target is tried first, so a route "/a?x=1" wins over "/a". The handler is copied
    // out and called after the lock is released, so it may sleep or use the site itself.
    if (auto it = state.routes.find(req.target); it != state.routes.end()) handler = it->second;
    else if (auto it2 = state.routes.find(req.path); it2 != state.routes.end()) handler = it2->second;
  }
  const FakeReply reply = handler ? handler(req) : FakeReply::typed(404, "not here", "text/plain");
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\n";
  if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  head += "Connection: close\r\n";
  if (reply.chunks.empty()) {
    write_all(stream, head + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                          reply.body);
    return;
  }
  // Scripted chunks go out without a computed Content-Length; the closing connection marks the end
  // of the body.
  if (!write_all(stream, head + "\r\n")) return;
  for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
    if (i > 0 && reply.pause.count() > 0) std::this_thread::sleep_for(reply.pause);
    if (!write_all(stream, reply.chunks[i])) return;
  }
}

void serve(const std::shared_ptr<FakeSite::State>& state, tcp::socket socket) {
  beast::error_code ec;
  if (state->tls) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *state->tls);
    stream.handshake(asio::ssl::stream_base::server, ec);
    // After a failed handshake nothing is logged, so the record holds only requests that were read
    // in full.
    if (!ec) exchange(*state, stream);
    stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
  } else {
    exchange(*state, socket);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
}

}  // namespace

FakeSite::FakeSite(const std::string& address, int port, bool tls)
    : state_(std::make_shared<State>()), address_(address) {
  if (tls) {
    state_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain_file(sandbox::certificate().string());
    state_->tls->use_private_key_file(sandbox::private_key().string(), asio::ssl::context::pem);
  }
  const tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port));
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Asked back from the socket, since port 0 lets the system choose.
  port_ = state_->acceptor.local_endpoint().port();
  acceptor_ = std::thread([state = state_] {
    for (;;) {
      tcp::socket socket(state->io);
      beast::error_code ec;
      state->acceptor.accept(socket, ec);
      // Tested before the error and before a session starts, so the destructor's wake-up
      // connection is never served.
      if (state->stopping) return;
      if (ec) continue;
      std::lock_guard lock(state->mutex);
      state->sessions.emplace_back(
          [state, s = std::move(socket)]() mutable { serve(state, std::move(s)); });
    }
  });
}

FakeSite::~FakeSite() {
  // The flag must be set before the connection below, which only serves to bring the blocked
  // accept() back.
  state_->stopping = true;
  {
    asio::io_context io;
    tcp::socket poke(io);
    beast::error_code ec;
    poke.connect(tcp::endpoint(asio::ip::make_address(address_), static_cast<unsigned short>(port_)),
                 ec);
  }
  acceptor_.join();
  std::vector<std::thread> sessions;
  {
    std::lock_guard lock(state_->mutex);
    // Taken out under the lock but joined without it, because a running session still needs the
    // mutex to log its request.
    sessions.swap(state_->sessions);
  }
  for (auto& t : sessions) t.join();
}

void FakeSite::on(const std::string& path, FakeReply reply) {
  on(path, [reply](const FakeRequest&) { return reply; });
}

void FakeSite::on(const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::move(handler);
}

std::vector<FakeRequest> FakeSite::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::size_t FakeSite::count(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::size_t n = 0;
  // Compares the path without its query: "/a?x=1" counts for "/a".
  for (const auto& r : state_->log) n += r.path == path;
  return n;
}

FakeReply redirect_to(const std::string& location, int status) {
  FakeReply reply = FakeReply::typed(status, "", "text/plain");
  reply.headers.emplace_back("Location", location);
  return reply;
}

}  // namespace vt::test
