#pragma once
// A scripted HTTP server on 127.0.0.1 and a free port, standing in for an outside service
// (the vendor web service, Ollama, Anthropic, ...) in tests; or on any address and port, over
// plain HTTP or TLS, standing in for a web site. Each route answers a canned reply or runs a
// function; every request it gets is recorded.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
  std::string method;
  std::string target;  // as sent, with the query
  std::string path;
  std::string query;
  FakeHeaders headers;
  std::string body;
  std::optional<std::string> header(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  FakeHeaders headers;
  // When not empty, the body is sent as these pieces, one after another with `pause` between
  // them and no Content-Length (the end of the answer is the end of the connection).
  std::vector<std::string> chunks;
  std::chrono::milliseconds pause{0};
  // Waits this long before answering (for time-out tests).
  std::chrono::milliseconds delay{0};
  // A cut answer: the head promises more bytes than the body has, and the connection ends
  // after the body.
  bool cut = false;
  // Leaves the connection open for the client's next request (a whole-body answer only), as
  // servers that keep connections alive do; the connection ends when the client closes it.
  bool keep_open = false;

  static FakeReply json(const std::string& body, int status = 200);
  // A reply of any content type.
  static FakeReply typed(int status, std::string body, std::string content_type);
  // A redirect to `location`.
  static FakeReply redirect(const std::string& location, int status = 302);
};

// Where a fake server listens; over TLS when a certificate chain and its key (PEM files) are
// given.
struct FakeServerPlace {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free port
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// How a scripted stream goes out: its bytes re-cut into pieces of `cut_every` bytes (0 keeps
// the given parts), `pause` between pieces, and `first_delay` before the answer begins.
struct StreamShape {
  std::size_t cut_every = 0;
  std::chrono::milliseconds pause{0};
  std::chrono::milliseconds first_delay{0};
};

// A streamed 200 answer of these parts, sent in the given shape.
FakeReply stream_reply(const std::vector<std::string>& parts, const std::string& content_type,
                       const StreamShape& shape = {});

class FakeHttpServer {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;

  FakeHttpServer();
  // Throws when the place cannot be bound.
  explicit FakeHttpServer(const FakeServerPlace& place);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT" (https, and the address, as placed)

  // Routes match the method and the path; a route whose path holds "?" matches the whole
  // target instead. A later route for the same key replaces the earlier one. Unmatched
  // requests get 404 {"error": "not_found"}.
  void on(const std::string& method, const std::string& path, FakeReply reply);
  void on(const std::string& method, const std::string& path, Handler handler);

  std::vector<FakeRequest> requests() const;
  std::size_t count(const std::string& path) const;  // requests whose path is `path`

  struct State;  // shared with the connection threads

 private:
  std::shared_ptr<State> state_;
  FakeServerPlace place_;
  int port_ = 0;
  std::thread acceptor_;
};

}  // namespace vt::test
