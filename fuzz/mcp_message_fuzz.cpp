// MCP messages, one per line, through the standard-stream transport and the message handler
// with its tools, over a throw-away workspace.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/json_io.hpp"
#include "fuzz_workspace.hpp"
#include "mcp/stdio_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vt::fuzz::install_workspace();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  vt::mcp::serve_lines(in, [](std::string_view reply) {
    // Every reply is one line of JSON.
    if (reply.find('\n') != std::string_view::npos || !vt::json_io::parse(reply)) std::abort();
  });
  return 0;
}
