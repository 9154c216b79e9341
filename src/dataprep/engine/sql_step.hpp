#pragma once
// The SQL step: the user's own SELECT over the step's inputs.
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep {

// The query of the step's settings (a non-empty list gives its first element): `query`, else
// `sql`, trimmed, without trailing ";".
std::string sql_step_query(const Json& settings);

// Checks the query and materialises it as `out`. The query may read the views `data` (the first
// input), `input_1`, `input_2`, ... and `step_<id>` of every input (id, table), in dependency
// order. Throws StepError for an empty query and for anything but one SELECT statement (a PIVOT,
// which the database runs as more than one statement, counts as one); the query itself is never
// run in part.
void run_sql_step(duck::Connection& connection, const std::string& out, const Json& settings,
                  const std::vector<std::pair<std::string, std::string>>& inputs);

}  // namespace vt::dataprep
