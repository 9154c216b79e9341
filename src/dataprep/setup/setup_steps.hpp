#pragma once
// The compact step format of the set-up tool turned into a flow's activities: type words and
// their aliases, default settings and operations, inputs as step numbers, and the settings each
// kind of step cannot do without. Pure functions apart from the random step ids.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/engine.hpp"

namespace vt::dataprep {

inline constexpr std::size_t kMaxSetupSteps = 60;

// The get-data and save steps this build can run. A step whose connector is missing is refused
// when the flow is set up instead of failing at its first run.
struct SetupConnectors {
  bool http_source = false;
  bool database_source = false;
  bool file_source = false;
  bool file_destination = false;
  bool database_destination = false;
  bool http_destination = false;
};
SetupConnectors available_connectors(const EngineParts& parts);

// The step type a type word names after trimming, lower-casing and the aliases; the empty text
// when it names none of the get-data, change or save kinds.
std::string setup_step_type(const std::string& word);

// The flow's activities built from the set-up's `steps`, in order, each with a new operatorId.
// Throws SetupError with the sentence to show.
Json build_activities(const Json& steps, const SetupConnectors& available);

}  // namespace vt::dataprep
