#pragma once
// The file connector's reading side: a CSV, TSV, JSON, NDJSON, Parquet or Excel file into a
// table of the run's database.
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

// Creates or replaces `table` with the rows of the file that `path` names (resolved for
// reading), at most `cap` of them; records that pass through a file on their way (JSON
// documents, Excel sheets) go to the run's folder `run_dir`. Throws StepError for a missing file, an unknown kind or an
// empty sheet; failures of DuckDB, the JSON parser and the workbook reader pass through.
void read_into(duck::Connection& connection, const std::string& table, const std::string& path, const Json& settings,
               RowCap cap, const std::filesystem::path& run_dir);

// The records of a parsed JSON document: the list that `records_path` (dotted keys) leads to,
// else the document's own list, else the first member of an object that is a non-empty list
// of objects, else the object itself; anything else gives none.
Json records_of(const Json& document, const Json& records_path);

// Creates or replaces `table` from the object elements of `records` through a temporary
// newline-delimited file in `run_dir`; no records give the empty placeholder table.
void load_records(duck::Connection& connection, const std::string& table, const Json& records,
                  const std::filesystem::path& run_dir);

}  // namespace vt::dataprep::connectors
