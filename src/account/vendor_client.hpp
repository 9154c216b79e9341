#pragma once
// The client of the vendor web service's JSON paths: one POST of a JSON body, one JSON answer.
// The account key, where a path needs it, travels in the body as "key", never in a header.
#include <stdexcept>
#include <string>

#include "common/json.hpp"

namespace vt::server::vendor {

struct RemoteAnswer {
  long status = 0;
  Json body;  // the answer parsed; for a status that is not a success, {} when it is not JSON
};

// A success answer whose body is not JSON. Its message holds neither the body nor the address.
class BadAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// POSTs `body` as JSON to the vendor web service's base address followed by `path`, with the
// single header Content-Type "application/json"; no retries, and redirects are not followed
// (a redirected POST would carry the key elsewhere). An HTTP error status is an answer, not a
// failure. Throws http::NetworkError when the service cannot be reached or does not answer in
// time, BadAnswer for a success body that is not JSON. Safe from any thread.
RemoteAnswer remote_json(const std::string& path, const Json& body, double timeout_s = 15);

}  // namespace vt::server::vendor
