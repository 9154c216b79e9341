#pragma once
// The two data-flow tools. Data flows are set up and run by the desktop program's data
// preparation, which this build does not reach from the MCP server yet: both tools answer a
// failed call, never a made-up success.
#include "common/json.hpp"

namespace vt::mcp {

// Handlers of dataprep_setup_flow and dataprep_flow_status. Throw std::runtime_error, which
// the message handler answers as a failed call.
Json tool_setup_flow(const Json& arguments);
Json tool_flow_status(const Json& arguments);

}  // namespace vt::mcp
