/*
 * Answers a keep-alive ping, an always empty value list and a request to open an address in the
 * default browser, which is checked against the environment's allowed addresses first.
 */
#include "app/local_routes.hpp"

#include "common/browser.hpp"
#include "common/url.hpp"
#include "workspace/environment.hpp"
#include "workspace/page_activity.hpp"

namespace vt::server::local_routes {
namespace {

constexpr const char* kOpenedPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Veltrada</title></head>"
    "<body style=\"font:16px system-ui,-apple-system,'Segoe UI',sans-serif;display:grid;"
    "place-items:center;height:90vh;margin:0;color:#334155\">"
    "<p>Opened in your browser. Taking you back\xE2\x80\xA6</p>"
    "<script>setTimeout(function(){history.back()},1200)</script></body></html>";

bool starts_with(const std::string& text, const std::string& head) {
  // A search limited to position 0 can match only at the start, so the rest of the text is not
  // scanned.
  return text.rfind(head, 0) == 0;
}

}  // namespace

bool is_openable(const std::string& address) {
  // The added slash ends the host name, so a longer host that merely begins with the same text is
  // refused.
  const auto& e = env();
  return starts_with(address, e.remote + "/") || starts_with(address, e.cloud_console + "/") ||
         address == e.claude_download;
}

Result get_alive(Request&, Responder&) {
  shared::touch_last_ping();
  return Answer::of(200, Json{{"ok", true}});
}

Result get_blob_storage(Request&, Responder&) {
  return Answer::of(200, Json{{"values", Json::array()}});
}

Result get_open_external(Request& request, Responder&) {
  // A missing parameter becomes an empty string and goes through the same check.
  const std::string to = url::query_value(request.query, "to").value_or("");
  if (!is_openable(to)) return Answer::of(400, Json{{"error", "bad_url"}});
  browser::open_url(to);  // a browser that cannot be started fails the request
  return Answer::raw(200, kOpenedPage, "text/html; charset=utf-8");
}

}  // namespace vt::server::local_routes
