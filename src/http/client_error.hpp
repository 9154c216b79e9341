#pragma once
// Answers that are the client's to mend. A handler throws one of these and the dispatcher sends
// its answer; any other exception escaping a handler is the route's failure.
#include <stdexcept>
#include <string>

#include "http/http_types.hpp"

namespace vt::server {

class ClientError : public std::runtime_error {
 public:
  // Answered with `status` and {"error": sentence}, plus `extra_headers` after the fixed ones.
  ClientError(int status, const std::string& sentence, Headers extra_headers = {});

  // For a protocol whose error answers have a shape of their own: answered with `status` and
  // `body`; `what` says what went wrong.
  static ClientError with_body(int status, Json body, const std::string& what);

  const Answer& answer() const { return answer_; }

 private:
  ClientError(Answer answer, const std::string& what);
  Answer answer_;
};

// 400: the request cannot be carried out as sent.
class BadRequest : public ClientError {
 public:
  explicit BadRequest(const std::string& sentence) : ClientError(400, sentence) {}
};

// 404: what the request names does not exist.
class NotFound : public ClientError {
 public:
  explicit NotFound(const std::string& sentence) : ClientError(404, sentence) {}
};

// 409: the request clashes with the state it found.
class Conflict : public ClientError {
 public:
  explicit Conflict(const std::string& sentence) : ClientError(409, sentence) {}
};

// 413: a body too large to be held, answered {"error": "too_large"}.
class PayloadTooLarge : public ClientError {
 public:
  PayloadTooLarge() : ClientError(413, "too_large") {}
};

}  // namespace vt::server
