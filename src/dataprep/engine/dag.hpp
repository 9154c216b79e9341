#pragma once
// The order in which a run takes the steps of a flow.
#include <string>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

// The step ids in run order: every step after its dependencies, and among the steps ready at the
// same moment the one whose id sorts first as text (byte order, so "10" < "9" < "B" < "a").
// Throws std::runtime_error with a message for the user when a dependency names no step of the
// flow, when steps depend on each other in a loop, or when ids are missing or repeated.
std::vector<std::string> order(const std::vector<const Json*>& activities);

}  // namespace vt::dataprep
