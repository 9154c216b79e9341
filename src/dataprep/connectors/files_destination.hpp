#pragma once
// The file connector's writing side: a table of the run's database saved as CSV, TSV, JSON,
// NDJSON, Parquet or Excel, through a hidden temporary file beside the target that is moved
// over it.
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

// Writes every row of `table` to the file the settings name and gives the write note
// {rows_written, path, mode}. Mode "append" (any case) adds the rows to an existing CSV or
// NDJSON file: CSV columns are put in the order of the file's header and must carry the same
// names. Every write, an append too, replaces the target in one step with a file of the
// target's mode, so a failed write leaves it as it was; two writes of one target in this
// process take turns. Throws StepError for a missing path, an unknown kind or columns that do not match;
// failures of DuckDB, the workbook writer and the file system pass through.
Json write_from(duck::Connection& connection, const std::string& table, const Json& settings);

}  // namespace vt::dataprep::connectors
