/*
 * Builds service addresses, sends the GET and turns the answer into items, each function resting
 * on the one before: service_items calls service_json, which calls service_get. A network failure,
 * a status other than 200 or an oversized body becomes an empty optional at the lowest level and
 * an empty list at the top, so a search source needs no error handling of its own for these.
 */
#include "track/service_request.hpp"

#include <strings.h>

#include <algorithm>

#include "common/json_io.hpp"
#include "common/url.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kServiceBodyLimit = 16 * 1024 * 1024;

}  // namespace

std::string service_url(const std::string& base, std::string_view path, const QueryParams& query) {
  std::string out = base + std::string(path);
  char joint = '?';
  for (const auto& [name, value] : query) {
    // The joint is "?" for the first parameter and "&" after it, so an empty query adds nothing.
    // Encoding keeps a value from breaking the query apart: "a&b" is sent as "a%26b".
    out += joint + url::percent_encode(name, "") + "=" + url::percent_encode(value, "");
    joint = '&';
  }
  return out;
}

std::optional<std::string> service_get(const std::string& url, double timeout_s,
                                       http::Headers headers) {
  const bool has_agent = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
    // Header names are case-insensitive, so a caller's "user-agent" counts too and no second one
    // is added.
    return strcasecmp(h.first.c_str(), "User-Agent") == 0;
  });
  if (!has_agent) headers.emplace_back("User-Agent", user_agent());
  http::Request request;
  request.url = url;
  request.timeout_s = timeout_s;
  request.headers = std::move(headers);
  std::string body;
  bool too_big = false;
  try {
    const http::Response response = http::send_streamed(request, [&](std::string_view piece) {
      body.append(piece);
      too_big = body.size() > kServiceBodyLimit;
      // Returning false stops the transfer, which bounds memory to the limit plus one piece. The
      // flag is tested again afterwards because a stopped answer may still carry status 200.
      return !too_big;
    });
    if (too_big || response.status != 200) return std::nullopt;
  } catch (const http::NetworkError&) {
    return std::nullopt;
  }
  return body;
}

std::optional<Json> service_json(const std::string& url, double timeout_s, http::Headers headers) {
  std::optional<std::string> body = service_get(url, timeout_s, std::move(headers));
  if (!body) return std::nullopt;
  return json_io::parse(*body);
}

Items service_items(const std::string& url, double timeout_s, Items (*map)(const Json&),
                    http::Headers headers) {
  const std::optional<Json> answer = service_json(url, timeout_s, std::move(headers));
  return answer ? map(*answer) : Items{};
}

Json result_item(const ItemFields& f) {
  return Json{{"url", f.url},         {"title", f.title},   {"kind", f.kind},
              {"date", f.date},       {"authors", f.authors}, {"source", f.source},
              {"pdf", f.pdf},         {"abstract", f.abstract}, {"cites", f.cites},
              {"doi", f.doi}};
}

}  // namespace vt::track
