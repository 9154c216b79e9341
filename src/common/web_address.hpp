#pragma once
// A web address as libcurl's URL parser reads it. Checks test the parts of this very parse and
// the pinned request is made from it, so the host that was tested is the host that is
// connected to.
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;

namespace vt::http {

enum class AddressProblem { none, bad_port, unreadable };

class WebAddress {
 public:
  // The parse of `text`, or why there is none (a port that is no number from 0 to 65535 is
  // told apart from any other fault). Spaces are accepted and percent-encoded.
  static std::optional<WebAddress> parse(std::string_view text, AddressProblem* problem = nullptr);

  WebAddress(const WebAddress& other);
  WebAddress& operator=(const WebAddress& other);
  WebAddress(WebAddress&& other) noexcept;
  WebAddress& operator=(WebAddress&& other) noexcept;
  ~WebAddress();

  // `reference` (a redirect's Location, absolute or relative) resolved against this address.
  std::optional<WebAddress> resolve(std::string_view reference) const;

  std::string scheme() const;  // lower case
  std::string host() const;    // as parsed: IPv6 literals keep their brackets
  std::string port() const;    // as written, "" when none
  // The port connected to: the written one, else the scheme's.
  long effective_port() const;
  // The whole address as the parser writes it back.
  std::string text() const;
  // Scheme, "://" and the network location (user information, host and port as written).
  std::string site_key() const;
  // The path (at least "/") followed by "?" and the query when there is one.
  std::string path_and_query() const;

  // The parser's handle, for the pinned request made from this address.
  Curl_URL* handle() const { return handle_; }

 private:
  explicit WebAddress(Curl_URL* handle) : handle_(handle) {}
  std::string part(int which, unsigned flags = 0) const;

  Curl_URL* handle_ = nullptr;
};

}  // namespace vt::http
