#pragma once
// The database connector's writing side: every row of a run's table saved into a database
// table, appended, replacing the old rows, or upserted by key columns, in batches with every
// value bound. Settings arrive with their secret references filled in.
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/connectors/database_driver.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

// The write settings as the connector reads them.
struct WriteSettings {
  std::string table;
  std::string schema;
  std::string mode = "append";  // as asked, lower case
  std::vector<std::string> keys;
  std::size_t batch_size = 1000;
  bool skip_bad_rows = false;  // on_error "skip"
};

// Reads `table`, `schema`, `mode`, `keys` (empty names dropped), `batch_size` (a positive whole
// number, text allowed, else 1000) and `on_error`.
WriteSettings write_settings(const Json& settings);

// Writes every row of `table` into the settings' target and gives the write note
// {rows_written, table, mode[, rejected, rejected_rows]}. A missing target is created. With
// on_error "fail", a replace deletes and writes in one transaction, so a failure leaves the
// target as it was. Upserts and keyed deletes go row by row inside each batch's transaction,
// so repeated and null keys end up once. Throws StepError for settings that cannot work and
// "Writing to <table> failed: <reason>" for a failed write.
Json write_database(duck::Connection& connection, const std::string& table, const Json& settings,
                    const std::filesystem::path& run_dir);

// write_database's work on a connection already open (any driver behind the interface).
Json write_into(DatabaseConnection& database, duck::Connection& connection, const std::string& table,
                const WriteSettings& settings);

// A value of the run's table as it is sent: lists and objects as their JSON text.
Json out_cell(const Json& value);

}  // namespace vt::dataprep::connectors
