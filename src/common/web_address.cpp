/*
 * Wraps a libcurl URL handle as a value type. parse and resolve pass a filled handle to a new
 * WebAddress, which owns it from then on and releases it in its destructor. The accessors read the
 * handle through part(), and site_key and path_and_query join such parts into longer texts.
 */
#include "common/web_address.hpp"

#include <curl/curl.h>

#include <cctype>
#include <utility>

namespace vt::http {
namespace {

// Shared by parse and resolve, so that both read text under the same rules. Neither flag makes
// libcurl guess a scheme, so parse refuses an address without one.
constexpr unsigned kSetFlags = CURLU_ALLOW_SPACE | CURLU_URLENCODE;

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text, AddressProblem* problem) {
  auto report = [&](AddressProblem p) {
    if (problem) *problem = p;
  };
  // Set first so that the early returns need no report of their own; a bad port or success
  // overwrites it.
  report(AddressProblem::unreadable);
  if (text.empty()) return std::nullopt;
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  // libcurl takes a NUL-terminated string, which a string_view does not promise.
  const std::string owned(text);
  const CURLUcode rc = curl_url_set(handle, CURLUPART_URL, owned.c_str(), kSetFlags);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(handle);
    if (rc == CURLUE_BAD_PORT_NUMBER) report(AddressProblem::bad_port);
    return std::nullopt;
  }
  report(AddressProblem::none);
  return WebAddress(handle);
}

WebAddress::WebAddress(const WebAddress& other) : handle_(curl_url_dup(other.handle_)) {}

WebAddress& WebAddress::operator=(const WebAddress& other) {
  // Without this check, self-assignment would free the handle before copying it.
  if (this != &other) {
    curl_url_cleanup(handle_);
    handle_ = curl_url_dup(other.handle_);
  }
  return *this;
}

WebAddress::WebAddress(WebAddress&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

WebAddress& WebAddress::operator=(WebAddress&& other) noexcept {
  // The old handle passes to `other`, whose destructor releases it.
  std::swap(handle_, other.handle_);
  return *this;
}

// libcurl ignores a null handle, which is what move construction leaves behind.
WebAddress::~WebAddress() { curl_url_cleanup(handle_); }

std::optional<WebAddress> WebAddress::resolve(std::string_view reference) const {
  // Setting a URL on a handle that holds one resolves the new text against it: "b" on the path
  // "/x/y" gives "/x/b". Working on a copy keeps this address unchanged.
  CURLU* copy = curl_url_dup(handle_);
  if (!copy) return std::nullopt;
  const std::string owned(reference);
  if (owned.empty() || curl_url_set(copy, CURLUPART_URL, owned.c_str(), kSetFlags) != CURLUE_OK) {
    curl_url_cleanup(copy);
    return std::nullopt;
  }
  return WebAddress(copy);
}

// A part that is absent and a call that fails both give "". libcurl allocates the value, so it is
// copied and then freed with curl_free.
std::string WebAddress::part(int which, unsigned flags) const {
  char* value = nullptr;
  if (curl_url_get(handle_, static_cast<CURLUPart>(which), &value, flags) != CURLUE_OK || !value)
    return "";
  std::string out(value);
  curl_free(value);
  return out;
}

std::string WebAddress::scheme() const {
  std::string s = part(CURLUPART_SCHEME);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string WebAddress::host() const { return part(CURLUPART_HOST); }

std::string WebAddress::port() const { return part(CURLUPART_PORT); }

long WebAddress::effective_port() const {
  const std::string written = port();
  if (!written.empty()) return std::stol(written);  // the parser accepts digits only
  // CURLU_DEFAULT_PORT supplies the scheme's usual port, such as 443 for https.
  return std::stol(part(CURLUPART_PORT, CURLU_DEFAULT_PORT));
}

std::string WebAddress::text() const { return part(CURLUPART_URL); }

std::string WebAddress::site_key() const {
  std::string key = scheme() + "://";
  const std::string user = part(CURLUPART_USER);
  const std::string password = part(CURLUPART_PASSWORD);
  if (!user.empty() || !password.empty()) {
    key += user;
    if (!password.empty()) key += ":" + password;
    key += "@";
  }
  key += host();
  // port() is empty unless the address names a port, so no default is added to the key.
  if (const std::string p = port(); !p.empty()) key += ":" + p;
  return key;
}

// The fragment is left out, and so is the "?" of an empty query.
std::string WebAddress::path_and_query() const {
  std::string out = part(CURLUPART_PATH);
  if (out.empty()) out.push_back('/');
  if (const std::string query = part(CURLUPART_QUERY); !query.empty()) out += "?" + query;
  return out;
}

}  // namespace vt::http
