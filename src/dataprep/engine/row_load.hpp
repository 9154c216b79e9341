#pragma once
// Loading rows held in memory (inline rows, fetched API rows) into a database table.
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep {

// Creates or replaces `table` with the object elements of `rows`, through a newline-delimited
// JSON file in `run_dir` that is deleted afterwards: columns that only some rows have are kept
// (null elsewhere), types are inferred from all rows, and nested values that the reader cannot
// type become JSON text. No objects give the empty placeholder table.
void load_rows(duck::Connection& connection, const std::string& table, const Json& rows,
               const std::filesystem::path& run_dir);
void load_rows(duck::Connection& connection, const std::string& table, const std::vector<Json>& rows,
               const std::filesystem::path& run_dir);

}  // namespace vt::dataprep
