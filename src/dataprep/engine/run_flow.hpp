#pragma once
// Running a flow given as JSON text in this process: for tests and for the routes that take a
// flow from the page.
#include <string_view>

#include "common/json.hpp"
#include "dataprep/engine/engine.hpp"

namespace vt::dataprep {

// Parses the text as a flow object and runs it on `engine`, giving the run result. Throws
// std::invalid_argument("bad json") when the text is not a JSON object.
Json run_flow_json(const Engine& engine, std::string_view flow_text, const RunOptions& options = {});

}  // namespace vt::dataprep
