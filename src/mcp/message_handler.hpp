#pragma once
// The MCP message handler: one JSON-RPC 2.0 message (or a batch) in, its replies out. Keeps no
// state between messages, so clients may call tools without initialising, and every call here
// is safe from any number of threads at once.
#include <optional>

#include "common/json.hpp"

namespace vt::mcp {

inline constexpr const char* kProtocol = "2025-06-18";
inline constexpr const char* kServerName = "veltrada-local";
inline constexpr const char* kServerVersion = "1";

// JSON-RPC error codes this handler answers.
inline constexpr int kParseError = -32700;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// The reply to one message, or nothing for a notification (no id, or id null) and for a value
// that is no JSON object. Never throws: a failure inside a tool call becomes a tool result
// with isError true, one inside another method a JSON-RPC error; both log a "[mcp]" line.
std::optional<Json> handle(const Json& message);

// The answer to a whole payload: for an array (a batch), the array of its replies in order,
// for anything else the single reply; nothing when there is no reply at all.
std::optional<Json> answer(const Json& payload);

// {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}.
Json error_reply(const Json& id, int code, const char* message);

}  // namespace vt::mcp
