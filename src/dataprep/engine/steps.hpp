#pragma once
// Running one step of a flow: sources, destinations, joins, appends, SQL steps and transform
// chains, each leaving its rows in the step's table.
#include <filesystem>
#include <map>
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/engine.hpp"

namespace vt::dataprep {

struct RunContext {
  duck::Connection& connection;
  // A second connection to the run's database, configured like the first, for a query that
  // runs beside the one on `connection` (the failure counts of a cast).
  duck::Connection& side;
  std::filesystem::path run_folder;
  bool preview = false;
  const EngineParts& parts;
  std::map<std::string, std::string> tables;  // step id -> its table
};

// Runs the step and gives its note (an object, empty when the step has none). Throws StepError
// for a step that cannot run as configured, duck::Error for a database failure.
Json run_step(RunContext& context, const Json& activity);

}  // namespace vt::dataprep
