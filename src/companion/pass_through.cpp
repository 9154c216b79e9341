/*
 * Relays a request to the companion app and the app's answer back, over a new connection for each
 * request. pass_through makes sure the app runs, then sends the head and the body and only
 * afterwards reads the answer. request_head writes a new head from a short list of copied headers
 * plus the local token, and body_length supplies both the length announced there and the number of
 * bytes send_body passes on. relay_answer streams an answer of known length and gathers any other
 * in memory first.
 */
#include "companion/pass_through.hpp"

#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/text.hpp"
#include "companion/app_connection.hpp"
#include "companion/montavo_local.hpp"
#include "http/response.hpp"
#include "workspace/environment.hpp"

namespace vt::companion {
namespace {

using server::Headers;
using server::Request;
using server::Responder;

constexpr std::size_t kChunk = 1024 * 1024;
// AppConnection applies this to each wait on the socket, so a long transfer may take more than an
// hour as long as bytes keep moving.
constexpr int kTimeoutS = 3600;
constexpr std::string_view kPrefix = "/qvl/montavo";
// Request headers outside this list, such as Cookie and Origin, do not reach the app.
constexpr std::string_view kCopied[] = {"Content-Type", "Accept", "Range", "If-Range",
                                        "X-Requested-With"};
// Must be in lower case, since is_dropped lowers only the name it is given. transfer-encoding has
// to go because the chunk framing is removed before the body is sent on.
constexpr std::string_view kDropped[] = {"keep-alive", "transfer-encoding", "date", "server",
                                         "connection"};

// Leaves quotes and ">" as they are, so the result fits between tags but not inside an attribute
// value.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_dropped(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  for (std::string_view dropped : kDropped)
    if (lower == dropped) return true;
  return false;
}

// A length that is not a number makes stoull throw; request_head asks first, so nothing has been
// sent to the app by then.
std::size_t body_length(const Request& request) {
  auto length = request.header("Content-Length");
  if (!length || length->empty()) return 0;
  return static_cast<std::size_t>(std::stoull(*length));
}

std::string request_head(const Request& request, const SignedInKey& signed_in_key) {
  // The path must begin with kPrefix, as the routes ensure. "/qvl/montavo/videos/a" becomes
  // "/videos/a", and "/qvl/montavo" leaves nothing and becomes "/".
  std::string rest = request.path.substr(kPrefix.size());
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  std::string head = request.method + " " + rest;
  if (!request.query.empty()) head += "?" + request.query;
  head += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(companion_port()) + "\r\n";
  head += "X-Vt-Local-Token: " + companion_token() + "\r\n";
  if (may_carry_account_key(request)) {
    std::string key = signed_in_key();
    if (!key.empty()) head += "X-Vt-Account-Key: " + key + "\r\n";
  }
  for (std::string_view name : kCopied) {
    auto value = request.header(name);
    if (value && !value->empty()) head += std::string(name) + ": " + *value + "\r\n";
  }
  std::size_t length = body_length(request);
  if (length > 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  // Asks the app to close after answering; relay_answer relies on that to find the end of a
  // chunked body or one without a length.
  head += "Connection: close\r\n\r\n";
  return head;
}

void send_body(Request& request, AppConnection& app) {
  std::size_t left = body_length(request);
  if (left == 0 || !request.read_body) return;
  auto buffer = std::make_unique<char[]>(kChunk);
  while (left > 0) {
    // Asks for no more than the announced length, so the app never gets bytes beyond its
    // Content-Length.
    std::size_t got = request.read_body(buffer.get(), std::min(left, kChunk));
    if (got == 0) return;  // the browser's body ended early
    app.send(std::string_view(buffer.get(), got));
    left -= got;
  }
}

// Sends the app's answer on: its length known, in pieces as they arrive; else whole with a
// length. A failure once the status went out ends the answer (the caller closes it).
void relay_answer(AppConnection& app, Responder& out) {
  AnswerHead head = app.read_head();
  Headers headers;
  std::optional<std::size_t> length;
  bool chunked = false;
  for (auto& [name, value] : head.headers) {
    const std::string lower = text::ascii_lower(name);
    // Noted before the header is dropped below, because it decides how the body is read.
    if (lower == "transfer-encoding")
      chunked = text::ascii_lower(value).find("chunked") != std::string::npos;
    if (is_dropped(name)) continue;
    if (lower == "content-length") length = std::stoull(value);
    headers.emplace_back(std::move(name), std::move(value));
  }
  auto buffer = std::make_unique<char[]>(kChunk);
  // Read until the app closes the connection, so the whole body is in memory before the client
  // gets its status.
  if (chunked || !length) {
    std::string body;
    while (std::size_t got = app.read_some(buffer.get(), kChunk)) body.append(buffer.get(), got);
    if (chunked) {
      body = decode_chunked(body);
      // A length sent beside chunked encoding does not describe the decoded body; the real one is
      // added below.
      std::erase_if(headers,
                    [](const auto& h) { return text::ascii_lower(h.first) == "content-length"; });
    }
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    if (out.begin(head.status, headers)) out.write(body);
    return;
  }
  // false means the client has gone, so the rest of the app's answer is left unread.
  if (!out.begin(head.status, headers)) return;
  std::size_t left = *length;
  while (left > 0) {
    std::size_t got = app.read_some(buffer.get(), std::min(left, kChunk));
    if (got == 0) throw std::runtime_error("the companion app's answer ended early");
    if (!out.write(std::string_view(buffer.get(), got))) return;
    left -= got;
  }
}

}  // namespace

// For "4\r\nabcd\r\n0\r\n\r\n" the first line gives size 4, "abcd" is appended, and 4 + 2 bytes
// are removed to skip the chunk's CRLF; the size 0 then ends the body. Sizes are hexadecimal, and
// stoull stops at the ";" of a chunk extension.
std::string decode_chunked(std::string_view raw) {
  std::string body;
  for (;;) {
    std::size_t line_end = raw.find("\r\n");
    if (line_end == std::string_view::npos)
      throw std::runtime_error("a chunked answer ended early");
    std::size_t size = std::stoull(std::string(raw.substr(0, line_end)), nullptr, 16);
    raw.remove_prefix(line_end + 2);
    if (size == 0) return body;
    if (raw.size() < size + 2) throw std::runtime_error("a chunked answer ended early");
    body.append(raw.substr(0, size));
    raw.remove_prefix(size + 2);
  }
}

// A request without Sec-Fetch-Site passes, as do the values same-origin, same-site and none.
bool may_carry_account_key(const Request& request) {
  auto site = request.header("Sec-Fetch-Site");
  return !(site && text::ascii_lower(text::trim_view(*site)) == "cross-site");
}

std::string start_failure_page(const std::string& error) {
  return "<!doctype html><meta charset=utf-8><p style='font:16px system-ui;padding:40px'>"
         "Montavo couldn't start on this computer. " +
         escape_html(error) + "</p>";
}

// Returns nullopt on both paths because the answer has already gone out through `out`.
server::Result pass_through(Request& request, Responder& out, const SignedInKey& signed_in_key) {
  StartResult started = start(server::env().home);
  if (!started.ok) {
    server::send_bytes(out, 500, start_failure_page(started.error), "text/html; charset=utf-8");
    return std::nullopt;
  }
  AppConnection app(companion_port(), kTimeoutS);
  app.send(request_head(request, signed_in_key));
  send_body(request, app);
  relay_answer(app, out);
  return std::nullopt;
}

}  // namespace vt::companion
