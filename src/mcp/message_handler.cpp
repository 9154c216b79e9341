/*
 * Turns JSON-RPC messages into replies: answer takes one message or a batch, handle picks the
 * method, and call_tool or other_method does the work. A message without an id gets no reply and
 * its method is not run. Both of these functions turn exceptions into replies, so one failing
 * message does not stop the rest of its batch. Nothing is remembered here between messages, so a
 * tool can be called without an earlier initialize.
 */
#include "mcp/message_handler.hpp"

#include <array>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/log.hpp"
#include "mcp/tool_table.hpp"

namespace vt::mcp {
namespace {

// Revisions whose client side this server works with: an initialize asking for one of them
// gets it back; any other request (unknown, future, not a text) gets kProtocol.
constexpr std::array<std::string_view, 4> kKnownRevisions = {"2024-11-05", "2025-03-26",
                                                             "2025-06-18", "2025-11-25"};

// A params or arguments value of the wrong shape.
class InvalidParams : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Json result_reply(const Json& id, Json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Absent and null count as {}; anything else must be an object.
const Json& object_or_empty(const Json& value, const char* what) {
  // Static because a reference is returned; a local object would be gone before the caller reads
  // it.
  static const Json empty = Json::object();
  if (value.is_null()) return empty;
  if (!value.is_object()) throw InvalidParams(std::string(what) + " must be an object");
  return value;
}

const Json& member(const Json& object, const char* key) {
  // A static null, so that a missing member and an explicit null look the same to callers.
  static const Json absent;
  const auto found = object.find(key);
  return found == object.end() ? absent : *found;
}

Json initialize_result(const Json& params) {
  std::string version = kProtocol;
  const Json& asked = member(params, "protocolVersion");
  if (asked.is_string())
    for (auto known : kKnownRevisions)
      if (asked.get_ref<const std::string&>() == known) version = known;
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", Json::object()}}},
          {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}},
          {"instructions", server_instructions()}};
}

// A tools/call: an unknown tool is the caller's error; everything that goes wrong from here
// on is the tool's failure and answers as a tool result.
Json call_tool(const Json& id, const Json& message) {
  try {
    // Params of the wrong shape throw inside this try, so here they end as a tool result marked as
    // an error; other_method answers the same mistake with kInvalidParams.
    const Json& params = object_or_empty(member(message, "params"), "params");
    const Json& name = member(params, "name");
    const ToolHandler handler =
        name.is_string() ? find_handler(name.get_ref<const std::string&>()) : nullptr;
    if (!handler) return error_reply(id, kInvalidParams, "Unknown tool");
    const Json& given = member(params, "arguments");
    // An empty list or text stands for no arguments: [] runs the tool with {}, while [1] is
    // refused by object_or_empty.
    const bool empty = (given.is_array() && given.empty()) ||
                       (given.is_string() && given.get_ref<const std::string&>().empty());
    return result_reply(id, handler(empty ? Json::object() : object_or_empty(given, "arguments")));
  } catch (const std::exception& failure) {
    log::line("mcp", std::string("tools/call failed: ") + failure.what());
    return result_reply(id, tool_result(std::string("Veltrada error: ") + failure.what(), true));
  }
}

Json other_method(const Json& id, const std::string& method, const Json& message) {
  try {
    const Json& params = object_or_empty(member(message, "params"), "params");
    if (method == "initialize") return result_reply(id, initialize_result(params));
    if (method == "ping") return result_reply(id, Json::object());
    // What is left is tools/list. handle admits just three methods here, so one added there needs
    // its own branch above this line.
    return result_reply(id, {{"tools", tools()}});
  } catch (const InvalidParams& failure) {
    // InvalidParams has to be caught ahead of std::exception, its base, or it would be answered as
    // an internal error. The caller gets a fixed text, and the detail goes to the log.
    log::line("mcp", method + " failed: " + failure.what());
    return error_reply(id, kInvalidParams, "Invalid params");
  } catch (const std::exception& failure) {
    log::line("mcp", method + " failed: " + failure.what());
    return error_reply(id, kInternalError, "Internal error");
  }
}

}  // namespace

Json error_reply(const Json& id, int code, const char* message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::optional<Json> handle(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const Json& id = member(message, "id");
  // An id of 0 or an empty text still counts and is sent back in the reply; only a missing or null
  // one stops here.
  if (id.is_null()) return std::nullopt;
  const Json& method_value = member(message, "method");
  // A method that is no text becomes "", which matches no name below and is answered as not found.
  const std::string method =
      method_value.is_string() ? method_value.get<std::string>() : std::string();
  if (method == "tools/call") return call_tool(id, message);
  if (method == "initialize" || method == "ping" || method == "tools/list")
    return other_method(id, method, message);
  return error_reply(id, kMethodNotFound, "Method not found");
}

std::optional<Json> answer(const Json& payload) {
  if (!payload.is_array()) return handle(payload);
  // Replies keep the order of their messages: of three, the second without an id, the first and
  // third are answered. A list nested in the batch is no object and is passed over.
  Json replies = Json::array();
  for (const auto& message : payload)
    if (auto reply = handle(message)) replies.push_back(std::move(*reply));
  // An empty batch, or one in which no message gets a reply, gives nothing instead of an empty
  // list, which post_mcp turns into a 202.
  if (replies.empty()) return std::nullopt;
  return replies;
}

}  // namespace vt::mcp
