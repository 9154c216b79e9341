#include "mcp/document_tools.hpp"

#include <stdexcept>

namespace vt::mcp {
namespace {

[[noreturn]] void not_ready() {
  throw std::runtime_error("the document tools are not available in this build yet");
}

}  // namespace

Json tool_search(const Json&) { not_ready(); }
Json tool_read(const Json&) { not_ready(); }
Json tool_ask(const Json&) { not_ready(); }

}  // namespace vt::mcp
