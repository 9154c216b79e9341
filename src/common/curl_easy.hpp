#pragma once
// What the HTTP client and the pinned request share of libcurl's easy interface: the one
// global set-up, handles, string lists and the reading of the answer's header lines.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.hpp"

namespace vt::http {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// A new easy handle, libcurl set up first (once for the program). Throws NetworkError when
// there is none.
EasyHandle new_easy_handle();

// A libcurl string list of these lines (headers to send, addresses to resolve to).
CurlList curl_list(const std::vector<std::string>& lines);

// The headers as "name: value" lines.
std::vector<std::string> header_lines(const Headers& headers);
// The headers of a request as libcurl sends them, without the "100 Continue" round trip.
CurlList request_header_list(const Headers& headers);
// The method on the handle: GET, HEAD (no body is read) or any other word as it is.
void set_method(CURL* handle, const std::string& method);

// True for an http or https address of this computer (127.x, localhost, [::1]): no proxy from
// the environment may stand between the program and itself.
bool is_loopback_url(const std::string& url);

// What every request to an address sets: the address (with no proxy before a loopback one),
// no signals (requests run on many threads), http and https only, and the certificate check
// unless `verify_tls` is off.
void set_address_basics(CURL* handle, const std::string& url, bool verify_tls);

enum class HeaderLine { status, blank, field, other };

// Reads one header line as libcurl hands it over (its line end included) into `headers`: a
// status line begins a new answer (after a redirect or a 100 Continue) and clears them; a
// field is added. Tells which kind of line it was.
HeaderLine take_header_line(std::string_view raw, Headers& headers);

}  // namespace vt::http
