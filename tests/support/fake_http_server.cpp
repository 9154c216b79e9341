/*
 * Serves scripted answers over HTTP or TLS, with one thread accepting connections and one more for
 * each connection. A request is read whole, matched to a handler, logged and answered; the reply's
 * fields decide whether it goes out with a length or as pieces ended by closing the connection.
 * Routes, log and session threads sit in one State under a mutex. Shutdown depends on order: set
 * the flag, wake the acceptor, join it, then join the sessions.
 */
#include "support/fake_http_server.hpp"

#include <strings.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <limits>

namespace vt::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// The server and its threads share ownership of this, so it lasts until the last of them lets go.
// `io` must stay above `acceptor`, which is constructed from it.
struct FakeHttpServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::unique_ptr<asio::ssl::context> tls;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<FakeRequest> log;
  std::vector<std::thread> sessions;
};

// HTTP header names ignore case. When a header is repeated, the first one is returned.
std::optional<std::string> FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

FakeReply FakeReply::json(const std::string& body, int status) {
  FakeReply r;
  r.status = status;
  r.body = body;
  return r;
}

FakeReply FakeReply::typed(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

FakeReply FakeReply::redirect(const std::string& location, int status) {
  FakeReply r = typed(status, "", "text/plain");
  r.headers.emplace_back("Location", location);
  return r;
}

FakeReply stream_reply(const std::vector<std::string>& parts, const std::string& content_type,
                       const StreamShape& shape) {
  FakeReply r;
  r.content_type = content_type;
  r.pause = shape.pause;
  r.delay = shape.first_delay;
  // Zero sends the parts as given. Otherwise they are joined and cut by bytes without regard to
  // their borders: "abcde" and "fg" cut every 3 give "abc", "def" and "g".
  if (shape.cut_every == 0) {
    r.chunks = parts;
  } else {
    std::string all;
    for (const auto& part : parts) all += part;
    for (std::size_t at = 0; at < all.size(); at += shape.cut_every)
      r.chunks.push_back(all.substr(at, shape.cut_every));
  }
  // An empty stream still needs one piece to be sent without a length.
  if (r.chunks.empty()) r.chunks.push_back("");
  return r;
}

namespace {

// False once the client has gone.
template <typename Stream>
bool write_all(Stream& stream, const std::string& data) {
  beast::error_code ec;
  asio::write(stream, asio::buffer(data), ec);
  return !ec;
}

// The full target is tried before the bare path, so a route for `/a?x=1` wins over one for `/a`.
// The handler is returned as a copy, to be run after the lock is released.
FakeHttpServer::Handler find_route(FakeHttpServer::State& state, const FakeRequest& req) {
  std::lock_guard lock(state.mutex);
  if (auto it = state.routes.find({req.method, req.target}); it != state.routes.end())
    return it->second;
  if (auto it = state.routes.find({req.method, req.path}); it != state.routes.end())
    return it->second;
  return nullptr;
}

// One request and its answer on a plain or TLS stream; true when the answer leaves the
// connection open for the client's next request.
template <typename Stream>
bool exchange(FakeHttpServer::State& state, Stream& stream, beast::flat_buffer& buffer) {
  bhttp::request_parser<bhttp::string_body> parser;
  // Beast limits a request body to 1 MB by default, and larger ones would fail to read.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  beast::error_code ec;
  bhttp::read(stream, buffer, parser, ec);
  if (ec) return false;
  auto& msg = parser.get();
  FakeRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  // Without a `?`, q is npos and the path is the whole target.
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  for (const auto& field : msg)
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  req.body = msg.body();
  FakeHttpServer::Handler handler = find_route(state, req);
  {
    // Logged before the handler and the delay, so a test can see a request that is still being
    // answered. The lock ends with this block, which lets a handler call on() or requests()
    // without a deadlock.
    std::lock_guard lock(state.mutex);
    state.log.push_back(req);
  }
  FakeReply reply = handler ? handler(req)
                            : FakeReply::json("{\"error\": \"not_found\"}", 404);
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\n";
  if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  // The client can find the end of the answer on an open connection only by its length, so pieces
  // and cut replies have to close it.
  const bool keep_open = reply.keep_open && reply.chunks.empty() && !reply.cut;
  head += keep_open ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  if (reply.chunks.empty()) {
    // A cut reply promises more than it sends: for a body of 20 bytes the header says 50, and the
    // client sees the connection end early.
    const std::size_t promised = reply.cut ? reply.body.size() * 2 + 10 : reply.body.size();
    head += "Content-Length: " + std::to_string(promised) + "\r\n\r\n";
    return write_all(stream, head + reply.body) && keep_open;
  }
  // Neither a length nor chunked encoding is announced, so the close after the last piece is what
  // ends the body.
  write_all(stream, head + "\r\n");
  for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
    if (i > 0 && reply.pause.count() > 0) std::this_thread::sleep_for(reply.pause);
    if (!write_all(stream, reply.chunks[i])) break;  // the rest would go nowhere
  }
  return false;
}

template <typename Stream>
void exchanges(FakeHttpServer::State& state, Stream& stream) {
  // Kept for the whole connection, because a read may already have taken in the start of the next
  // request.
  beast::flat_buffer buffer;
  while (exchange(state, stream, buffer) && !state.stopping) {
  }
}

void serve_one(const std::shared_ptr<FakeHttpServer::State>& state, tcp::socket socket) {
  beast::error_code ec;
  if (state->tls) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *state->tls);
    stream.handshake(asio::ssl::stream_base::server, ec);
    // A failed handshake leaves no entry in the log, as no request was read.
    if (!ec) exchanges(*state, stream);
    stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
  } else {
    exchanges(*state, socket);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
}

}  // namespace

FakeHttpServer::FakeHttpServer() : FakeHttpServer(FakeServerPlace{}) {}

FakeHttpServer::FakeHttpServer(const FakeServerPlace& place)
    : state_(std::make_shared<State>()), place_(place) {
  // TLS needs both files; with only one given the server speaks plain HTTP.
  if (!place.certificate.empty() && !place.key.empty()) {
    state_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain_file(place.certificate.string());
    state_->tls->use_private_key_file(place.key.string(), asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address(place.address), static_cast<unsigned short>(place.port));
  state_->acceptor.open(endpoint.protocol());
  // Lets a fixed port be bound again while old connections to it are still in TIME_WAIT.
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // For port 0 the system picks a free one, so the real number is read back here.
  port_ = state_->acceptor.local_endpoint().port();
  acceptor_ = std::thread([state = state_] {
    for (;;) {
      tcp::socket socket(state->io);
      beast::error_code ec;
      state->acceptor.accept(socket, ec);
      // Checked before the error and before a session is made, so the destructor's own connection
      // ends the loop and is not served.
      if (state->stopping) return;
      if (ec) continue;
      std::lock_guard lock(state->mutex);
      state->sessions.emplace_back(
          [state, s = std::move(socket)]() mutable { serve_one(state, std::move(s)); });
    }
  });
}

FakeHttpServer::~FakeHttpServer() {
  state_->stopping = true;
  // Wake the blocking accept with a connection of our own, then wait for every session.
  {
    asio::io_context io;
    tcp::socket poke(io);
    beast::error_code ec;
    poke.connect(tcp::endpoint(asio::ip::make_address(place_.address), static_cast<unsigned short>(port_)),
                 ec);
  }
  // Comes before the list is taken: once the acceptor has ended, no session can be added.
  acceptor_.join();
  std::vector<std::thread> sessions;
  {
    std::lock_guard lock(state_->mutex);
    sessions.swap(state_->sessions);
  }
  // Joined without the lock, since a running session takes the mutex to find its route and to log,
  // and would otherwise block for good.
  for (auto& t : sessions) t.join();
}

std::string FakeHttpServer::base_url() const {
  const bool v6 = place_.address.find(':') != std::string::npos;
  return std::string(state_->tls ? "https://" : "http://") + (v6 ? "[" : "") + place_.address +
         (v6 ? "]" : "") + ":" + std::to_string(port_);
}

void FakeHttpServer::on(const std::string& method, const std::string& path, FakeReply reply) {
  on(method, path, [reply](const FakeRequest&) { return reply; });
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // A second call for the same method and path replaces the first, also while the server is
  // running.
  state_->routes[{method, path}] = std::move(handler);
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::size_t FakeHttpServer::count(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::size_t n = 0;
  // Compares the path without its query, so `/a?x=1` and `/a?x=2` both count for `/a`, whatever
  // the method.
  for (const auto& r : state_->log) n += r.path == path;
  return n;
}

}  // namespace vt::test
