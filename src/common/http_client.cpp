/*
 * Runs one HTTP exchange per call on a fresh libcurl handle and returns its status, headers and
 * body. The public senders all end in perform(), which sets the options and runs the transfer,
 * while libcurl calls back into on_header and on_body. An Exchange on perform()'s stack links
 * those callbacks to the response and to the optional reader. send_lines puts a line splitter in
 * the reader's place; get and post_json only fill in a Request for send().
 */
#include "common/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstring>

#include "common/connection_log.hpp"
#include "common/curl_easy.hpp"
#include "common/web_address.hpp"

namespace vt::http {
namespace {

struct Exchange {
  // Null when the body is to be collected in `response`.
  const std::function<bool(std::string_view)>* on_data = nullptr;
  Response* response = nullptr;
  bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (ex->on_data) {
    if (!(*ex->on_data)(std::string_view(data, n))) {
      ex->stopped = true;
      return 0;  // tells curl to stop
    }
  } else {
    ex->response->body.append(data, n);
  }
  return n;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<const std::function<std::size_t(char*, std::size_t)>*>(user);
  const std::size_t n = (*source)(buffer, size * count);
  // A plain 0 would tell libcurl that the body has ended; the abort code makes a source that runs
  // dry fail the exchange instead.
  return n == 0 ? CURL_READFUNC_ABORT : n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  take_header_line(std::string_view(data, n), ex->response->headers);
  return n;
}

// Opens each new connection's socket as libcurl would, noting the host and port it is for.
curl_socket_t open_noted_socket(void* handle, curlsocktype, curl_sockaddr* address) {
  char* url = nullptr;
  // The effective address follows redirects, so a connection to another host is noted under that
  // host.
  curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_EFFECTIVE_URL, &url);
  if (url) {
    if (auto parsed = WebAddress::parse(url))
      connection_log::note(parsed->host(), parsed->effective_port());
  }
  // SOCK_CLOEXEC keeps a program started meanwhile from inheriting the connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl gets raw pointers to `ex`, the header list and the request's body. They stay valid
// because the transfer runs entirely within this call.
Response perform(const Request& request, const std::function<bool(std::string_view)>* on_data) {
  const EasyHandle curl = new_easy_handle();
  CURL* h = curl.get();
  Response response;
  Exchange ex{on_data, &response, false};

  set_address_basics(h, request.url, request.verify_tls);
  // libcurl wants whole milliseconds: 2.5 seconds become 2500. A result of 0 would mean no limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_s * 1000));
  if (request.connect_timeout_s > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout_s * 1000));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_noted_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, h);

  set_method(h, request.method);
  if (request.body_source && request.method != "GET" && request.method != "HEAD") {
    if (request.method == "POST") curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &request.body_source);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
  } else if (request.method != "GET" && request.method != "HEAD") {
    // The body is not copied, and its size is given explicitly so that it may contain zero bytes.
    // This option also selects a POST, but the word set by set_method is still what goes out, such
    // as "PUT".
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CurlList list = request_header_list(request.headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(h);
  // A reader that stops and a genuine write failure end in the same code; `stopped` tells them
  // apart, and after a wanted stop the status and headers are still returned.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.stopped))
    throw NetworkError(curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  // Lengths are compared first, since strncasecmp over `name.size()` characters alone would let
  // "Content" match "Content-Type".
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

Response send(const Request& request) { return perform(request, nullptr); }

Response send_streamed(const Request& request,
                       const std::function<bool(std::string_view)>& on_data) {
  return perform(request, &on_data);
}

Response send_lines(const Request& request, const std::function<bool(std::string_view)>& on_line) {
  std::string pending;
  bool go_on = true;
  // Pieces break anywhere, so an unfinished line waits in `pending`. With "a\r\nb" and then "c\n",
  // the first piece yields "a" and keeps "b"; the second yields "bc".
  std::function<bool(std::string_view)> split = [&](std::string_view piece) {
    pending.append(piece);
    std::size_t start = 0;
    for (auto nl = pending.find('\n', start); nl != std::string::npos;
         nl = pending.find('\n', start)) {
      // The view points into `pending` and holds only during the call to `on_line`; a reader that
      // needs the text later must copy it.
      std::string_view line(pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = nl + 1;
      if (!on_line(line)) {
        go_on = false;
        break;
      }
    }
    // Finished lines are removed together after the loop, because erasing inside it would shift
    // the text under `start`.
    pending.erase(0, start);
    return go_on;
  };
  Response response = perform(request, &split);
  // What is left is a last line without its line end. It is not handed out after the reader has
  // stopped, nor when perform() throws.
  if (go_on && !pending.empty()) {
    std::string_view line(pending);
    if (line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  }
  return response;
}

Response get(const std::string& url, double timeout_s, Headers headers) {
  Request request;
  request.url = url;
  request.timeout_s = timeout_s;
  request.headers = std::move(headers);
  return send(request);
}

Response post_json(const std::string& url, const Json& body, double timeout_s, Headers headers) {
  Request request;
  request.method = "POST";
  request.url = url;
  request.timeout_s = timeout_s;
  request.headers = std::move(headers);
  request.headers.emplace_back("Content-Type", "application/json");
  // The text is compact, and invalid UTF-8 is replaced with U+FFFD; with the default handler
  // dump() would throw.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Every JSON call carries a key, in a header or in the body; a redirect would take it, and
  // after 307 or 308 the body too, to wherever the answer points.
  request.follow_redirects = false;
  return send(request);
}

}  // namespace vt::http
