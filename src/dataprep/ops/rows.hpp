#pragma once
// Transforms that choose and order rows: `where` (and `filter`), `dedupe` and `sort`. Each
// takes the input table's name, the operations entry (a statement list) and the input's columns,
// and gives one SELECT over the input; none touches the database. They throw StepError for
// statements the user must fix.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The rows that meet every statement's condition, joined by each statement's `logical` (AND
// unless OR) without parentheses. A comparison word that is not known throws
// std::invalid_argument, as `condition` does.
std::string where(const std::string& table, const Json& statements, const Columns& columns);
// One row per key (the columns the statements name), or per whole row without keys.
std::string dedupe(const std::string& table, const Json& statements, const Columns& columns);
// All rows ordered by the statements' columns, nulls last in either direction.
std::string sort(const std::string& table, const Json& statements, const Columns& columns);

}  // namespace vt::dataprep
