/*
 * Joins HTTP to the message handler: a POST body is parsed and given to answer, whose value, or
 * lack of one, decides the HTTP reply, while a GET is always refused.
 */
#include "mcp/http_transport.hpp"

#include "common/json_io.hpp"
#include "http/client_error.hpp"
#include "mcp/message_handler.hpp"

namespace vt::mcp {

server::Result post_mcp(server::Request& request, server::Responder& out) {
  const std::string& body = request.body();
  // An empty body becomes an object without an id, which gets no reply and so ends in the 202
  // below.
  const auto payload = json_io::parse(body.empty() ? std::string_view("{}") : body);
  if (!payload)
    throw server::ClientError::with_body(400, error_reply(nullptr, kParseError, "Parse error"),
                                         "the body is not JSON");
  if (auto replies = answer(*payload)) return server::Answer::of(200, std::move(*replies));
  out.begin(202, {{"Content-Length", "0"},
                  {"Cache-Control", "no-store"},
                  {"X-Content-Type-Options", "nosniff"}});
  return std::nullopt;
}

server::Result get_mcp(server::Request&, server::Responder&) {
  throw server::ClientError(405, "method_not_allowed", {{"Allow", "POST"}});
}

}  // namespace vt::mcp
