#include "common/http_session.hpp"

#include <chrono>
#include <cstring>

#include "common/curl_easy.hpp"

namespace vt::http {

struct SessionHandle {
  EasyHandle easy = new_easy_handle();
};

Session::Session() : handle_(std::make_unique<SessionHandle>()) {}
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

namespace {

using Clock = std::chrono::steady_clock;

struct Exchange {
  Response* response = nullptr;
  CURL* handle = nullptr;
  double timeout_s = 30;
  Clock::time_point last_activity = Clock::now();
  curl_off_t seen = -1;
  bool connected = false;  // a connection is made or reused and the request is about to go
  bool read_timed_out = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->response->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  take_header_line(std::string_view(data, size * count), ex->response->headers);
  return size * count;
}

// Called once the connection is ready, whether made now or reused from an earlier request of
// the session (a reused one reports no connect time, so that cannot tell).
int on_connection_ready(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  ex->connected = true;
  ex->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The time-out counts from the connection's being ready to the last byte that moved: while
// connecting, libcurl's connect time-out applies instead.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
  auto* ex = static_cast<Exchange*>(user);
  const auto now = Clock::now();
  if (!ex->connected || down_now + up_now != ex->seen) {
    ex->seen = down_now + up_now;
    ex->last_activity = now;
    return 0;
  }
  if (std::chrono::duration<double>(now - ex->last_activity).count() > ex->timeout_s) {
    ex->read_timed_out = true;
    return 1;
  }
  return 0;
}

FailureKind kind_of(CURLcode code, const Exchange& ex) {
  if (ex.read_timed_out) return FailureKind::read_timeout;
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return FailureKind::certificate;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailureKind::connect;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(ex.handle, CURLINFO_CONNECT_TIME_T, &connected);
      return connected == 0 ? FailureKind::connect : FailureKind::read_timeout;
    }
    default:
      return FailureKind::other;
  }
}

}  // namespace

Response send_in_session(Session& session, const SessionRequest& request) {
  EasyHandle own(nullptr, curl_easy_cleanup);
  if (!request.with_session) own = new_easy_handle();
  CURL* h = request.with_session ? session.handle().easy.get() : own.get();
  if (request.with_session) {
    curl_easy_reset(h);  // keeps the cookies and the connections, drops the last request's options
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  }
  Response response;
  Exchange ex;
  ex.response = &response;
  ex.handle = h;
  ex.timeout_s = request.timeout_s > 0 ? request.timeout_s : 30;
  char error_text[CURL_ERROR_SIZE] = {0};

  set_address_basics(h, request.url, request.verify_tls);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ex.timeout_s * 1000));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connection_ready);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);

  set_method(h, request.method);
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  const CurlList list = request_header_list(request.headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    const FailureKind kind = kind_of(code, ex);
    // libcurl's detail names only the site and what went wrong with its certificate.
    std::string message = curl_easy_strerror(code);
    if (kind == FailureKind::certificate && error_text[0] != '\0') message = error_text;
    throw SessionError(kind, message);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace vt::http
