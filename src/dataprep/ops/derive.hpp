#pragma once
// Transforms that compute new columns: `regex` (extract a pattern) and `custom` (and `derive`:
// constants, dates, ids, other columns, the user's own SQL expression, optionally under a
// condition). Each gives one SELECT over the input; neither touches the run's database.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// Every column plus one extract per statement. Throws StepError for a pattern that does not
// compile ("That pattern is not valid: ...").
std::string regex(const std::string& table, const Json& statements, const Columns& columns);

// Every column not named by a statement, then the new columns in statement order. A user's
// expression is taken only when it is one SQL expression: the query built with it must parse
// as exactly one SELECT statement (checked on a database of its own, without data or file
// access); anything more throws StepError. Safe from any thread.
std::string custom(const std::string& table, const Json& statements, const Columns& columns);

}  // namespace vt::dataprep
