#pragma once
// One request of the web API connector with the step's retries, redirects and plain-language
// failures, and the context the requests of one fetch or send share.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/http_client.hpp"
#include "common/http_session.hpp"
#include "common/json.hpp"
#include "dataprep/connectors/http_values.hpp"

namespace vt::dataprep::web {

// What the requests of one fetch or send share: cookies and connections, the step's own site,
// and the credentials that may go only there.
struct Context {
  http::Session session;
  // Scheme, host and port of the step's address: credentials and cookies go only to it.
  std::string origin;
  // Values scrubbed out of every message.
  std::vector<std::string> secrets;
  // Lower-case names of the headers that carry credentials (besides the usual ones).
  std::vector<std::string> credential_headers;
  // The query parameter the authentication added, and its value.
  std::string query_key;
  std::string query_value;
  // How the context waits between attempts and pages, in seconds (tests watch it).
  std::function<void(double)> wait;

  Context();
  // Notes a header value as a credential of this step.
  void add_credential_header(const std::string& name, const std::string& value);
};

struct RequestOptions {
  double timeout_s = 30;
  int retries = 0;
  double wait_base_s = 2;
  bool follow_redirects = true;
  bool verify_ssl = true;
};
// `timeout_seconds`, `retry`, `retry_wait_seconds`, `follow_redirects` and `verify_ssl`.
// Throws std::invalid_argument for a value that is not a number.
RequestOptions request_options(const Json& settings);

struct Outgoing {
  std::string method = "GET";
  std::string url;  // with its query
  http::Headers headers;
  std::optional<std::string> body;
};

// Sets a header, replacing one of the same name (any case).
void set_header(http::Headers& headers, const std::string& name, const std::string& value);

// Sends the request with the step's retries and gives the answer (status below 400). Redirects
// are followed (when the step allows it) with the credentials only while they stay on the
// step's site. Throws StepError with the user's sentence (not yet scrubbed), or the client's
// error.
http::Response request_once(Context& context, const Outgoing& request, const RequestOptions& options);

// " It said: " and the answer's body, white space collapsed, cut to 160 characters; nothing for
// an empty body.
std::string why(const http::Response& response);

// Runs `work`, letting every failure leave scrubbed of the context's credentials and of
// user-info: a StepError as a StepError, anything else as std::runtime_error.
template <typename Work>
auto scrubbed(const Context& context, Work&& work) -> decltype(work());
[[noreturn]] void rethrow_scrubbed(const Context& context);

template <typename Work>
auto scrubbed(const Context& context, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    rethrow_scrubbed(context);
  }
}

}  // namespace vt::dataprep::web
