#pragma once
// A run of requests that belong together (the pages of one fetch, the batches of one send):
// one libcurl handle keeps the cookies the server set and the open connections from one request
// to the next. Redirects are never followed here; the caller decides where each one may go and
// what it may carry there.
#include <memory>
#include <optional>
#include <string>

#include "common/http_client.hpp"

namespace vt::http {

// What kind of failure ended an exchange, so that the caller can word it for the user.
enum class FailureKind { certificate, connect, read_timeout, other };

class SessionError : public NetworkError {
 public:
  SessionError(FailureKind kind, const std::string& message) : NetworkError(message), kind(kind) {}
  FailureKind kind;
};

struct SessionRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // sent as it is; nothing for no body
  // Bounds connecting and every wait for more of the answer, not the whole exchange: a slow
  // but steady answer is read to its end.
  double timeout_s = 30;
  bool verify_tls = true;
  // False: neither the session's cookies nor its connections are used (a request to a site
  // other than the one the session is for).
  bool with_session = true;
};

// The handle of a run of requests (kept out of sight, so that its users need no libcurl).
struct SessionHandle;
class Session {
 public:
  Session();
  ~Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  SessionHandle& handle() { return *handle_; }

 private:
  std::unique_ptr<SessionHandle> handle_;
};

// Sends one request and reads the whole answer. Throws SessionError; its message never holds
// the address or a header.
Response send_in_session(Session& session, const SessionRequest& request);

}  // namespace vt::http
