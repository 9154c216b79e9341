#pragma once
// The one HTTP client of the program (every outbound call goes through it).
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // When set, the body is read from here instead of `body`: `body_size` bytes in all, handed out
  // in pieces into the given buffer (the count written; 0 before the end aborts the exchange).
  std::function<std::size_t(char*, std::size_t)> body_source;
  std::uint64_t body_size = 0;
  double timeout_s = 30;         // the whole exchange
  double connect_timeout_s = 0;  // 0: bounded by timeout_s only
  bool follow_redirects = true;
  bool verify_tls = true;
};

struct Response {
  long status = 0;
  Headers headers;  // of the last answer when redirects were followed
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  bool ok() const { return status >= 200 && status < 300; }
};

// A failure to reach the server or to finish the exchange (not an HTTP error status). Its
// message never holds the address or any header, so that no key can leak through it.
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sends a request and reads the whole answer. Throws NetworkError.
Response send(const Request& request);

// Sends a request and hands the answer's body to `on_data` piece by piece as it arrives;
// `on_data` returns false to stop reading. The returned body stays empty. Throws NetworkError
// (but not when the reader stopped on purpose).
Response send_streamed(const Request& request,
                       const std::function<bool(std::string_view)>& on_data);

// As send_streamed, cut into lines (without "\n" or "\r\n"); the last line may lack its end.
Response send_lines(const Request& request, const std::function<bool(std::string_view)>& on_line);

Response get(const std::string& url, double timeout_s = 30, Headers headers = {});
// POSTs `body` as JSON (content type application/json). A redirect is answered as it is,
// never followed.
Response post_json(const std::string& url, const Json& body, double timeout_s = 30,
                   Headers headers = {});

}  // namespace vt::http
