#pragma once
// The status tool's operation: the stored flows with their steps, schedule, whether they run
// now, and their newest runs. Read-only; safe from any thread.
#include "common/json.hpp"

namespace vt::dataprep {

// Flow status entries {flow_id, name, steps, schedule_text, next_run, running, runs}, newest
// flow first, for arguments {name: a flow's name or id (none: every flow), runs: runs per flow,
// default 5}. Throws SetupError where data preparation does not run in this process, and
// std::runtime_error when `runs` is no whole number.
Json flow_status(const Json& arguments);

}  // namespace vt::dataprep
