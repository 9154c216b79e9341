#pragma once
// The MCP routes of the workspace server: AI clients on this computer post messages to /mcp.
#include <vector>

#include "http/route.hpp"

namespace vt::mcp {

std::vector<server::Route> route_list();

}  // namespace vt::mcp
