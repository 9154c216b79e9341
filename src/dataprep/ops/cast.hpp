#pragma once
// The `cast` transform: converts columns to the type a statement names, a value that does not
// convert becoming null; and the failure counts behind the engine's cast report.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// Every column, converted ones in their new type (under their own name or a new one).
std::string cast(const std::string& table, const Json& statements, const Columns& columns);

// For every column that `cast` converts: the query counting the values that are present, not
// empty text, and do not convert, and the same test as a row condition.
std::vector<CastCheck> cast_failures(const std::string& table, const Json& statements, const Columns& columns);

// The conversion of the column expression `column`, of DuckDB type `from`, to `target`.
std::string cast_expression(const std::string& column, const std::string& from, const std::string& target);

}  // namespace vt::dataprep
