#pragma once
// Transforms that keep, rename, add and rewrite columns: `select`, `replace`, `split`, `fill`,
// `clean` and `combine`. Each takes the input table's name, the operations entry (a statement
// list) and the input's columns, and gives one SELECT over the input; none touches the database.
// They throw StepError for statements the user must fix.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// Only the listed columns, renamed, plus constant columns.
std::string select(const std::string& table, const Json& statements, const Columns& columns);
// Every column, the replaced ones as text (whole values, found text, or another column's value,
// optionally only where a condition holds).
std::string replace(const std::string& table, const Json& statements, const Columns& columns);
// Every column plus the first two parts of each split column.
std::string split(const std::string& table, const Json& statements, const Columns& columns);
// Every column, empty values filled with a value of the column's type.
std::string fill(const std::string& table, const Json& statements, const Columns& columns);
// Every column, cleaned ones as text (trim, case, spaces, characters kept or removed).
std::string clean(const std::string& table, const Json& statements, const Columns& columns);
// Every column plus two columns joined as text with a delimiter.
std::string combine(const std::string& table, const Json& statements, const Columns& columns);

// Text with the first letter of every run of letters and digits upper-cased and the rest
// lower-cased, as SQL over the text expression `text`.
std::string initcap_sql(const std::string& text);

}  // namespace vt::dataprep
