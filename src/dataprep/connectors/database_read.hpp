#pragma once
// The database connector's reading side: a table or query of a database streamed, 20,000 rows
// at a time, into a table of the run's DuckDB database, and the connection test and listings
// that the Prep data screen asks for. Settings arrive with their secret references filled in.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"
#include "dataprep/connectors/database_driver.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

inline constexpr std::size_t kReadBatchRows = 20000;

// The statement a read runs: the settings' `query` (trimmed, trailing ";" removed, which must
// begin with select, with, show, describe, explain or pragma), else "SELECT * FROM" the
// quoted `table` (with its quoted `schema`). Throws StepError when neither is usable.
std::string read_statement(const Json& settings, Dialect dialect);

// Result column names made unique: a repeated "id" becomes "id_1", "id_2", ...
std::vector<std::string> unique_names(const std::vector<std::string>& names);

// Creates or replaces `table` with every row of the statement (at most `cap`), typed once
// from the columns the database declared: a value that does not fit its declared type fails
// the step with a sentence naming the column, never rounded or cut. The read runs in a
// read-only transaction. Throws StepError with the plain form of a database failure.
void read_database(duck::Connection& connection, const std::string& table, const Json& settings, RowCap cap,
                   const std::filesystem::path& run_dir);

// read_database's work on a connection already open (any driver behind the interface).
void read_from(DatabaseConnection& database, duck::Connection& connection, const std::string& table,
               const Json& settings, RowCap cap);

// Loads the rows of an open stream into `table` as read_database does; gives the row count.
std::size_t load_stream(duck::Connection& connection, const std::string& table, RowStream& rows);

// {ok: true, kind, tables}: the dialect's name and the sorted table and view names of the
// settings' schema (at most 500; MongoDB: collection names, at most 200).
Json test_connection(const Json& settings);
// The columns of `table` in the settings' schema, each {name, type}.
Json table_columns(const Json& settings, const std::string& table);

}  // namespace vt::dataprep::connectors
