// The drivers' shared defaults and the choice of a driver for a URL.
#include <algorithm>
#include <filesystem>

#include "common/json_io.hpp"
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_driver.hpp"
#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// The most values one statement may carry, per dialect's client or server limit.
std::size_t parameter_limit(Dialect dialect) {
  switch (dialect) {
    case Dialect::sqlite: return 32766;
    // SQL Server accepts at most 2100 parameters in a request; this stays below that.
    case Dialect::mssql: return 2000;
    default: return 65535;
  }
}

}  // namespace

// Strings pass through without quotes, and numbers keep their JSON spelling. The drivers handle
// null before calling this, since its text would no longer be a null.
std::string bound_text(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return value.dump();
  return json_io::encode_answer(value);
}

// Groups rows of (set id, column name) into sets. Rows of one id must be adjacent: (1, a), (1, b),
// (2, c) gives {a, b}, {c}.
std::vector<std::vector<std::string>> column_sets(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> sets;
  const std::string* current = nullptr;
  for (const auto& row : rows) {
    // The emptiness test comes first because current is still null on the first row.
    if (sets.empty() || row.at(0) != *current) sets.emplace_back();
    current = &row.at(0);
    sets.back().push_back(row.at(1));
  }
  return sets;
}

void DatabaseConnection::insert_rows(const std::string& table, const std::vector<std::string>& columns,
                                     const std::vector<std::vector<Json>>& rows) {
  if (rows.empty() || columns.empty()) return;
  // For SQL Server and 30 columns, 2000 / 30 gives 66 rows, so 150 rows go out as 66, 66 and 18.
  // The lower bound of 1 keeps the loop advancing when a table has more columns than the limit.
  const std::size_t per_statement = std::max<std::size_t>(1, std::min<std::size_t>(1000, parameter_limit(dialect()) / columns.size()));
  std::unique_ptr<PreparedWrite> full;
  std::vector<Json> values;
  for (std::size_t start = 0; start < rows.size(); start += per_statement) {
    const std::size_t count = std::min(per_statement, rows.size() - start);
    values.clear();
    // Values are laid out row after row to match the placeholders, so each row needs exactly one
    // value per column.
    for (std::size_t r = start; r < start + count; ++r) values.insert(values.end(), rows[r].begin(), rows[r].end());
    if (count == per_statement) {
      // Full batches share one prepared statement; a shorter last batch has fewer placeholders and
      // needs its own.
      if (!full) full = prepare(multi_insert_sql(dialect(), table, columns, count), count * columns.size());
      full->run(values);
    } else {
      prepare(multi_insert_sql(dialect(), table, columns, count), count * columns.size())->run(values);
    }
  }
}

// Only reading requires an existing file. The message carries the file name without its directory.
void require_file(const std::string& file, Access access) {
  if (access != Access::read_only || file.empty() || file == ":memory:") return;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    throw DatabaseError("The database file was not found: " + std::filesystem::path(file).filename().string());
  }
}

// Looks among the tables first, then the views, comparing names exactly, including case.
bool DatabaseConnection::table_exists(const std::string& schema, const std::string& table) {
  for (bool views : {false, true}) {
    const auto names = table_names(schema, views);
    if (std::find(names.begin(), names.end(), table) != names.end()) return true;
  }
  return false;
}

std::unique_ptr<DatabaseConnection> open_database(const DatabaseUrl& url, Access access) {
  switch (url.dialect) {
    case Dialect::postgresql: return open_postgres(url, access);
    case Dialect::mysql:
    case Dialect::mariadb: return open_mariadb(url, access);
    case Dialect::mssql: return open_sql_server(url, access);
    case Dialect::sqlite: return open_sqlite(url, access);
    case Dialect::duckdb: return open_duckdb_file(url, access);
    default: throw StepError(driver_missing_sentence(url.dialect));
  }
}

}  // namespace vt::dataprep::connectors
