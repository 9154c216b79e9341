#pragma once
// The two data-flow tools. The flows belong to the process whose data preparation was
// initialised (the desktop program): there the tools run in-process; anywhere else (the
// console program) the call is forwarded to the desktop program's POST /mcp on 127.0.0.1 and
// its tool result passed back unchanged.
#include <string>

#include "common/json.hpp"

namespace vt::mcp {

// Handlers of dataprep_setup_flow and dataprep_flow_status. A refusal of the call is a tool
// result with isError true; any other failure is thrown for the message handler.
Json tool_setup_flow(const Json& arguments);
Json tool_flow_status(const Json& arguments);

// How long a forwarded call may take: the set-up itself waits up to 120 seconds for its run.
inline constexpr double kForwardTimeoutSeconds = 200;

// Sends one tools/call of `tool` with `arguments` unchanged to port `port` of 127.0.0.1 (never
// through a proxy) and gives the tool result: the desktop program's own result, or an error
// result saying why there was none.
Json forward_to_app(const std::string& tool, const Json& arguments, int port,
                    double timeout_s = kForwardTimeoutSeconds);

// The texts of the error results of a forwarded call that got no tool result.
std::string timed_out_text(double timeout_s);
std::string refused_text(long status);

}  // namespace vt::mcp
