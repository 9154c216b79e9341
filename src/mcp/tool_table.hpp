#pragma once
// The tools that AI clients list and call: their fixed descriptions and input schemas, the
// handler of each, and the shape of a tool's answer.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::mcp {

// A tool's answer: {"content": [{"type": "text", "text": text}], "isError": is_error}.
Json tool_result(std::string_view text, bool is_error = false);

// A tool handler: the call's arguments (always an object) to a tool result. A failure the
// tool reports itself is a result with isError true; anything it throws is answered by the
// message handler as an unexpected failure.
using ToolHandler = Json (*)(const Json& arguments);

// Every tool, in the order clients list them; built once, never changed.
const Json& tools();

// The handler of a tool name, or nullptr when no tool has that name.
ToolHandler find_handler(std::string_view name);

// The `instructions` of the initialize answer.
const std::string& server_instructions();

}  // namespace vt::mcp
