#pragma once
// The request and answer types that every route handler sees. No HTTP library type appears
// here, so handlers can be driven without a socket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (case-insensitive), if any.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Hands out the next piece of a request body into `buffer` (at most `capacity` bytes): the count,
// 0 once the body has ended. Throws when the body cannot be read.
using BodyReader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// A reader of a body that is already at hand (requests made in-process).
BodyReader body_from(std::string body);

// Bodies held whole in memory (every route but those that stream theirs) are refused above this.
inline constexpr std::uint64_t kMaxHeldBody = 64ull * 1024 * 1024;

struct Request {
  std::string method;
  std::string target;  // as sent
  std::string path;    // the target before "?", not percent-decoded
  std::string query;   // the target after "?"
  Headers headers;
  std::string peer_address;
  bool on_extra_address = false;  // arrived through the extra listening address
  // The body's length as the head announced it; nothing when the head announced none (no body,
  // or one sent in chunks).
  std::optional<std::uint64_t> content_length;

  // Reads the body. Set by the connection; without it the body is empty.
  BodyReader read_body;

  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
  // The body, read whole on first use. Throws a 413 ClientError when it holds more than
  // kMaxHeldBody bytes, or what the reader throws.
  const std::string& body();
  // Hands the body to `sink` piece by piece, keeping none of it. Throws what the reader throws.
  void stream_body(const std::function<void(std::string_view)>& sink);
  // Reads what is left of the body and drops it, so that the answer is not lost to a reset.
  // A body that cannot be read is left as it is. Never throws.
  void drain_body() noexcept;

 private:
  std::optional<std::string> body_;
  bool consumed_ = false;  // the body was streamed or drained
};

// What a handler answers: a status with a JSON body, or with bytes of a content type, plus
// headers that follow the fixed ones.
struct Answer {
  int status = 200;
  Json json;
  std::optional<std::string> bytes;
  std::string content_type;
  Headers extra_headers;

  static Answer of(int status, Json body) { return Answer{status, std::move(body), {}, {}, {}}; }
  static Answer raw(int status, std::string bytes, std::string content_type) {
    return Answer{status, nullptr, std::move(bytes), std::move(content_type), {}};
  }
};

// A handler's result; nothing when the handler has written its own answer (a file stream, an
// event stream, a redirect, a pass-through).
using Result = std::optional<Answer>;

// Where an answer goes. The connection sends the status line with the Server and Date
// headers first, then the given headers in their order; the body follows in pieces. Both calls
// return false once the client has gone, after which nothing more is sent.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual bool begin(int status, const Headers& headers) = 0;
  virtual bool write(std::string_view data) = 0;
  bool started() const { return started_; }

 protected:
  bool started_ = false;
};

// Answers one request of a connection; the server's dispatch with its route table.
using RequestHandler = std::function<void(Request&, Responder&)>;

}  // namespace vt::server
