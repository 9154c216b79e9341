/*
 * Builds the parts a libcurl request is put together from, and reads the answer's header lines
 * back. A caller takes a handle, puts the address and the method on it, attaches a header list and
 * then runs the transfer. Handle and list are owning pointers, and the list must outlive the
 * transfer because libcurl keeps only its raw pointer. The one thing shared between calls is the
 * flag for the global set-up.
 */
#include "common/curl_easy.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace vt::http {

EasyHandle new_easy_handle() {
  // Two threads may ask for their first handle together; the later one waits here until the set-up
  // is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  EasyHandle handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw NetworkError("the HTTP client could not start");
  return handle;
}

CurlList curl_list(const std::vector<std::string>& lines) {
  CurlList list(nullptr, curl_slist_free_all);
  for (const std::string& line : lines) {
    // The list is kept (and so freed) when a line cannot be added.
    if (curl_slist* longer = curl_slist_append(list.get(), line.c_str())) {
      // The append returns the head of the same list, so the old pointer is let go first; reset
      // alone would free the nodes `longer` still points to.
      list.release();
      list.reset(longer);
    }
  }
  return list;
}

std::vector<std::string> header_lines(const Headers& headers) {
  std::vector<std::string> lines;
  lines.reserve(headers.size());
  for (const auto& [name, value] : headers) lines.push_back(name + ": " + value);
  return lines;
}

CurlList request_header_list(const Headers& headers) {
  std::vector<std::string> lines = header_lines(headers);
  // A name with nothing after its colon makes libcurl leave out the header it would add by itself.
  lines.push_back("Expect:");
  return curl_list(lines);
}

void set_method(CURL* handle, const std::string& method) {
  if (method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

bool is_loopback_url(const std::string& url) {
  for (const char* head : {"http://127.", "http://localhost", "http://[::1]", "https://127.",
                           "https://localhost", "https://[::1]"}) {
    if (url.rfind(head, 0) != 0) continue;
    char next = url.size() > std::strlen(head) ? url[std::strlen(head)] : '/';
    // "http://localhost.evil/" is no loopback address
    if (head[std::strlen(head) - 1] == '.' || next == ':' || next == '/') return true;
  }
  return false;
}

void set_address_basics(CURL* handle, const std::string& url, bool verify_tls) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  if (is_loopback_url(url)) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
}

HeaderLine take_header_line(std::string_view raw, Headers& headers) {
  std::string_view line = raw;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();
    return HeaderLine::status;
  }
  if (line.empty()) return HeaderLine::blank;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return HeaderLine::other;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return HeaderLine::field;
}

}  // namespace vt::http
