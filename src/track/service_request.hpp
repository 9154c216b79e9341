#pragma once
// GET requests to the public search services and the result items they become. The services'
// base addresses are settings, so these requests are not under the fetch rules.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/http_client.hpp"
#include "common/json.hpp"

namespace vt::track {

using QueryParams = std::vector<std::pair<std::string, std::string>>;
using Items = std::vector<Json>;

// `base` + `path` + "?" + the parameters, each name and value percent-encoded.
std::string service_url(const std::string& base, std::string_view path, const QueryParams& query);

// The body of a 200 answer to a GET, or nothing (another status, a network failure, a time-out,
// a body over 16 MiB). The User-Agent of tracking is sent unless `headers` name one.
std::optional<std::string> service_get(const std::string& url, double timeout_s,
                                       http::Headers headers = {});

// service_get's body parsed as JSON, or nothing.
std::optional<Json> service_json(const std::string& url, double timeout_s,
                                 http::Headers headers = {});

// The items `map` makes of service_json's answer; none when there is no answer.
Items service_items(const std::string& url, double timeout_s, Items (*map)(const Json&),
                    http::Headers headers = {});

// The ten common fields of a result item, in their order.
struct ItemFields {
  std::string url, title, kind, date, authors, source, pdf, abstract;
  long long cites = 0;
  std::string doi;
};
Json result_item(const ItemFields& fields);

}  // namespace vt::track
