#pragma once
// The `pivot` transform: values of one column become columns (PIVOT), or columns become rows of
// name and value (UNPIVOT). Gives one statement over the input; never touches the database.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// A PIVOT or UNPIVOT statement by the first statement's `operation` (PIVOT unless UNPIVOT).
// Throws StepError for a statement the user must complete.
std::string pivot(const std::string& table, const Json& statements, const Columns& columns);

}  // namespace vt::dataprep
