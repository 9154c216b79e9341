#pragma once
// The HTTP transport: MCP messages posted to /mcp on the workspace server. The server's guard
// has run before these; no write token is asked, since AI clients on this computer call it.
#include "http/http_types.hpp"

namespace vt::mcp {

// POST /mcp: the body (empty counts as {}) is one message or a batch. 200 with the replies,
// 202 with an empty body when there are none, 400 with the parse-error reply for a body that
// is not JSON (thrown as a client error, its body the protocol's own).
server::Result post_mcp(server::Request& request, server::Responder& out);

// GET /mcp: 405 with Allow "POST", which tells MCP clients that no event stream is offered.
server::Result get_mcp(server::Request& request, server::Responder& out);

}  // namespace vt::mcp
