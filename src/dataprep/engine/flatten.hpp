#pragma once
// Turning a list column into one row per list item (a step's `flatten` operation and the
// `unroll_by` of an API source).
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The SELECT that gives one row per item of the list at the dotted `path` (its first part a
// column of `table`), the other columns repeated; `kind` "struct" spreads each item's fields
// into columns, any other kind keeps the item in a column named after the path's last part.
// Throws StepError when the path's first part is not a column.
std::string flatten_sql(const std::string& table, const std::string& path, const Columns& columns,
                        const std::string& kind);

// Flattens `input` into `target` by the `unroll_by` of the first statement of `statements`.
// A text or JSON column is parsed first. When the database cannot type the data, every row is
// read into memory and flattened here instead.
void run_flatten(duck::Connection& connection, const std::string& input, const std::string& target,
                 const Json& statements, const std::filesystem::path& run_dir);

}  // namespace vt::dataprep
