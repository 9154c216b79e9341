#pragma once
// The texts the two data-flow tools answer: the outcome of a set-up with its first run, and the
// flows with their last runs. Pure functions.
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

// The run's result as lines: "Ran: done" or "Ran: FAILED", then one line per step in the run's
// order, positions counted in `flow`'s activities. A missing record and a run still going on
// get sentences of their own.
std::string run_text(const Json& flow, const std::optional<Json>& record);

// The set-up tool's text for a set-up outcome.
std::string format_setup(const Json& outcome);

// The status tool's text for a list of flow status entries.
std::string format_status(const Json& entries);

}  // namespace vt::dataprep
