#pragma once
// Steps that bring tables together: the join of two tables (`join`, `lookup`) and the stacking of
// tables by column name (`append`, `union`). Each gives one SELECT; none touches the database.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The SQL join type of a join word, read loosely so that labels such as "Left Outer Join (keep
// every row of the first table)" work: ANTI, SEMI, FULL OUTER, LEFT, RIGHT, CROSS or INNER.
std::string join_type(const Json& word);

// The first table's columns, then the second's (a name the first table has gets "_2"; SEMI and
// ANTI keep none), matched on the key pairs of the first statement. Throws StepError for a
// missing key pair or a key that a table lacks.
std::string join(const std::string& first, const std::string& second, const Json& statements,
                 const Columns& first_columns, const Columns& second_columns);

// The tables stacked in order, columns matched by name (null where a table lacks one), every
// row kept.
std::string append(const std::vector<std::string>& tables);

}  // namespace vt::dataprep
