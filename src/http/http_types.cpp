/*
 * Looks up headers and reads a request body at most once. body and drain_body both read through
 * stream_body: the first gathers the pieces into a string kept for later calls, the second drops
 * them. They share consumed_ and body_, so once a body has been streamed or drained, body returns
 * an empty string.
 */
#include "http/http_types.hpp"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "http/client_error.hpp"

namespace vt::server {
namespace {

constexpr std::size_t kBodyPiece = 65536;

}  // namespace


std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

BodyReader body_from(std::string body) {
  // Copying a std::function copies its target, so the position is shared: every copy of the reader
  // continues where the last read stopped.
  auto text = std::make_shared<std::string>(std::move(body));
  auto at = std::make_shared<std::size_t>(0);
  return [text, at](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, text->size() - *at);
    std::memcpy(buffer, text->data() + *at, n);
    *at += n;
    return n;
  };
}

const std::string& Request::body() {
  if (body_) return *body_;
  std::string whole;
  if (!consumed_) {
    stream_body([&](std::string_view piece) {
      // Tested before appending: exactly kMaxHeldBody bytes still pass, one more throws.
      if (whole.size() + piece.size() > kMaxHeldBody) throw PayloadTooLarge();
      whole.append(piece);
    });
  }
  body_ = std::move(whole);
  return *body_;
}

void Request::stream_body(const std::function<void(std::string_view)>& sink) {
  if (consumed_ || body_ || !read_body) return;
  consumed_ = true;
  std::vector<char> buffer(kBodyPiece);
  for (;;) {
    const std::size_t n = read_body(buffer.data(), buffer.size());
    if (n == 0) return;
    sink(std::string_view(buffer.data(), n));
  }
}

void Request::drain_body() noexcept {
  try {
    stream_body([](std::string_view) {});
  } catch (const std::exception&) {
    // The connection ends anyway; what was not read goes with it.
  }
}

}  // namespace vt::server
