#include "mcp/flow_tools.hpp"

#include <stdexcept>

namespace vt::mcp {
namespace {

[[noreturn]] void refuse() {
  throw std::runtime_error("data flows can't be set up or read through this connection yet");
}

}  // namespace

Json tool_setup_flow(const Json&) { refuse(); }

Json tool_flow_status(const Json&) { refuse(); }

}  // namespace vt::mcp
