/*
 * Builds exceptions that carry a complete answer, ready to be sent by whoever catches them. Both
 * public ways of making one end in the private constructor, which keeps the answer beside the
 * what() text.
 */
#include "http/client_error.hpp"

#include <utility>

namespace vt::server {

ClientError::ClientError(int status, const std::string& sentence, Headers extra_headers)
    : ClientError(Answer::of(status, Json{{"error", sentence}}), sentence) {
  answer_.extra_headers = std::move(extra_headers);
}

ClientError::ClientError(Answer answer, const std::string& what)
    : std::runtime_error(what), answer_(std::move(answer)) {}

ClientError ClientError::with_body(int status, Json body, const std::string& what) {
  return ClientError(Answer::of(status, std::move(body)), what);
}

}  // namespace vt::server
