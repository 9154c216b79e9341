#include "mcp/route_list.hpp"

#include "mcp/claude_desktop.hpp"
#include "mcp/http_transport.hpp"

namespace vt::mcp {

std::vector<server::Route> route_list() {
  using server::Access;
  using server::Match;
  return {
      // MCP clients probe for an event stream here; the answer says there is none.
      {"GET", Match::exact, "/mcp", Access::open, get_mcp},
      // AI clients on this computer call it without the page's token; the guard applies.
      {"POST", Match::exact, "/mcp", Access::open, post_mcp},
      // Claude Desktop's connection: the page reads the state and writes the entry.
      {"GET", Match::exact, "/qvl/local/connect-info", Access::open, get_connect_info},
      {"POST", Match::exact, "/qvl/local/connect-claude", Access::token, post_connect_claude},
  };
}

}  // namespace vt::mcp
