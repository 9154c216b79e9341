#include "common/pinned_request.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "common/curl_easy.hpp"
#include "common/ip_text.hpp"

namespace vt::http {
namespace {

using Clock = std::chrono::steady_clock;

struct Exchange {
  const PinnedRequest* request = nullptr;
  const std::vector<std::string>* pinned = nullptr;
  PinnedAnswer answer;
  std::optional<Clock::time_point> reading_since;
  bool stopped = false;  // the exchange was ended on purpose (answer.end tells why)
};

bool reading_too_long(Exchange& ex) {
  if (!ex.reading_since) return false;
  const std::chrono::duration<double> spent = Clock::now() - *ex.reading_since;
  return spent.count() > ex.request->read_cap_s;
}

// Every connection attempt passes here with the address curl is about to connect to. Only the
// pinned addresses that pass the peer check are let through, whatever name resolution curl may
// have done itself.
curl_socket_t open_pinned_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string text = net::ip_text(&address->addr);
  const PeerCheck& check = ex->request->peer_check;
  const std::vector<std::string>& pinned = *ex->pinned;
  const bool allowed = !text.empty() &&
                       std::find(pinned.begin(), pinned.end(), text) != pinned.end() &&
                       (!check || check(text));
  if (!allowed) {
    ex->answer.end = PinnedEnd::peer_refused;
    ex->stopped = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  // The body's reading time begins where the headers end.
  if (take_header_line(std::string_view(data, n), ex->answer.headers) == HeaderLine::blank)
    ex->reading_since = Clock::now();
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (ex->request->headers_only) {
    ex->stopped = true;  // the status and headers are all that was asked for
    return 0;
  }
  if (!ex->reading_since) ex->reading_since = Clock::now();
  if (reading_too_long(*ex)) {
    ex->answer.end = PinnedEnd::too_slow;
    ex->stopped = true;
    return 0;
  }
  ex->answer.body.append(data, n);
  if (ex->answer.body.size() > ex->request->limit) {
    ex->answer.end = ex->request->keep_at_limit ? PinnedEnd::complete : PinnedEnd::over_limit;
    ex->stopped = true;
    return 0;
  }
  return n;
}

// Called about once a second even while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (!reading_too_long(*ex)) return 0;
  ex->answer.end = PinnedEnd::too_slow;
  ex->stopped = true;
  return 1;
}

std::string bracketed(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

}  // namespace

PinnedAnswer send_pinned(const WebAddress& address, const std::vector<std::string>& pinned,
                         const PinnedRequest& request) {
  if (pinned.empty()) throw NetworkError("the address was refused");
  const EasyHandle curl = new_easy_handle();
  CURL* h = curl.get();
  Exchange ex;
  ex.request = &request;
  ex.pinned = &pinned;

  // The pinned addresses stand in for name resolution: for the host itself and, so that no
  // spelling of it (a trailing dot, an international name) is looked up anew, for any name.
  const std::string port = std::to_string(address.effective_port());
  std::string joined;
  for (const std::string& a : pinned) {
    if (!joined.empty()) joined += ',';
    joined += bracketed(a);
  }
  std::vector<std::string> pin_lines;
  const std::string host = address.host();
  if (!host.empty() && host.front() != '[') pin_lines.push_back(host + ":" + port + ":" + joined);
  pin_lines.push_back("*:" + port + ":" + joined);
  const CurlList pins = curl_list(pin_lines);
  const CurlList headers = curl_list(header_lines(request.headers));

  const long timeout_ms = std::lround(request.timeout_s * 1000);
  curl_easy_setopt(h, CURLOPT_CURLU, address.handle());
  curl_easy_setopt(h, CURLOPT_RESOLVE, pins.get());
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_pinned_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &ex);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (request.head) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // the caps then count decoded bytes
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
  // An outer bound for a server that trickles its headers.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   2 * timeout_ms + std::lround(request.read_cap_s * 1000) + 5000);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK && !ex.stopped) throw NetworkError(curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.answer.status);
  return std::move(ex.answer);
}

}  // namespace vt::http
