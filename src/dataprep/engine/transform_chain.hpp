#pragma once
// A transform step: its operations applied one after another to the step's input, the last one
// leaving its rows in the step's table, with the report of every cast.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/steps.hpp"

namespace vt::dataprep {

// Runs the step's operations over `input` into `out` and gives the step's note (the cast
// reports; empty when there is none).
Json run_transforms(RunContext& context, const Json& activity, const std::string& input, const std::string& out);

}  // namespace vt::dataprep
