#pragma once
// The MCP routes of the workspace server: AI clients on this computer post messages to /mcp,
// and the page connects Claude Desktop to the console program.
#include <vector>

#include "http/route.hpp"

namespace vt::mcp {

std::vector<server::Route> route_list();

}  // namespace vt::mcp
