#pragma once
// Transforms over groups of rows: `group` (and `aggregate`) and `window`, and the aggregate
// expression they share with `pivot`. Each gives one SELECT over the input; none touches the
// database. They throw StepError for statements the user must fix.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The SQL of one aggregate word (sum, avg, count distinct, ...; COUNT when null) over a column
// (null, "" or "*" for count(*)). Text columns are summed, averaged, and so on as numbers.
std::string aggregate_sql(const Json& word, const Json& column, const Columns& columns);

// One row per group of the group columns, ordered by them, with the aggregates; one row over
// the whole input without group columns. Reads the operations entry itself when it is one
// object, else its first element.
std::string group(const std::string& table, const Json& value, const Columns& columns);
// Every column plus one window function column (ranking, offset or running aggregate) computed
// over the partition and order of the first statement.
std::string window(const std::string& table, const Json& statements, const Columns& columns);

}  // namespace vt::dataprep
