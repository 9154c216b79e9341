#pragma once
// The document tools: search, read and ask across the user's files on this computer, their
// cloud documents and the research library. They run in whichever process got the message.
#include "common/json.hpp"

namespace vt::mcp {

// Handlers of veltrada_search, veltrada_read_document and veltrada_ask (tool results).
Json tool_search(const Json& arguments);
Json tool_read(const Json& arguments);
Json tool_ask(const Json& arguments);

}  // namespace vt::mcp
