#pragma once
// The file connector's reading side: a CSV, TSV, JSON, NDJSON, Parquet or Excel file into a
// table of the run's database.
#include <string>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

// Creates or replaces `table` with the rows of the file that `path` names (resolved for
// reading), at most `cap` of them. Throws StepError for a missing file, an unknown kind or an
// empty sheet; failures of DuckDB, the JSON parser and the workbook reader pass through.
void read_into(duck::Connection& connection, const std::string& table, const std::string& path, const Json& settings,
               RowCap cap);

// The records of a parsed JSON document: the list that `records_path` (dotted keys) leads to,
// else the document's own list, else the first member of an object that is a non-empty list
// of objects, else the object itself; anything else gives none.
Json records_of(const Json& document, const Json& records_path);

// Creates or replaces `table` from the object elements of `records` through a temporary
// newline-delimited file; no records give the empty placeholder table.
void load_records(duck::Connection& connection, const std::string& table, const Json& records);

}  // namespace vt::dataprep::connectors
