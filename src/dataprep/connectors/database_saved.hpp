#pragma once
// Database steps that name a saved connection by `connection_id` instead of a URL.
#include "common/json.hpp"

namespace vt::dataprep::connectors {

// Without `connection_id`, the settings unchanged. With one: the saved connection (its
// references filled in) under the step's other settings, the saved address and login kept, so
// that a step can never send a saved password to another host. Throws StepError "That saved
// connection was not found." for an unknown id.
Json with_saved_connection(const Json& settings);

}  // namespace vt::dataprep::connectors
