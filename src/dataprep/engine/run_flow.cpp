/*
 * Parses flow text and hands the engine nothing but a JSON object.
 */
#include "dataprep/engine/run_flow.hpp"

#include <stdexcept>

#include "common/json_io.hpp"

namespace vt::dataprep {

Json run_flow_json(const Engine& engine, std::string_view flow_text, const RunOptions& options) {
  auto flow = json_io::parse(flow_text);
  // Valid JSON such as [] throws too.
  if (!flow || !flow->is_object()) throw std::invalid_argument("bad json");
  return engine.run(*flow, options);
}

}  // namespace vt::dataprep
