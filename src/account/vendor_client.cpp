/*
 * Sends one JSON POST to the configured remote address and returns the status with the parsed
 * body, leaving callers to judge the status themselves.
 */
#include "account/vendor_client.hpp"

#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "workspace/environment.hpp"

namespace vt::server::vendor {

RemoteAnswer remote_json(const std::string& path, const Json& body, double timeout_s) {
  http::Request request;
  request.method = "POST";
  request.url = env().remote + path;
  request.headers = {{"Content-Type", "application/json"}};
  // By default dump throws on text that is not valid UTF-8; the replace handler substitutes U+FFFD
  // for the bad bytes instead.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.timeout_s = timeout_s;
  request.follow_redirects = false;
  http::Response response = http::send(request);

  std::optional<Json> parsed = json_io::parse(response.body);
  if (response.ok()) {
    if (!parsed)
      throw BadAnswer("the vendor web service answered " + std::to_string(response.status) +
                      " with a body that is not JSON");
    return {response.status, std::move(*parsed)};
  }
  return {response.status, parsed ? std::move(*parsed) : Json::object()};
}

}  // namespace vt::server::vendor
