#pragma once
// The SQL that differs between database dialects: identifier quoting, placeholders, the row
// limit of a preview, the column types of a created table, and the insert, upsert, merge and
// keyed delete statements. Every identifier is quoted; every value is a placeholder, so no
// text from a flow or its data ever changes what a statement does. Pure functions.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataprep/connectors/database_url.hpp"

namespace vt::dataprep::connectors {

// A name quoted by the dialect's rules: "a""b" (PostgreSQL, SQLite, DuckDB and the rest),
// `a``b` (MySQL, MariaDB), [a]]b] (SQL Server).
std::string quote_name(Dialect dialect, const std::string& name);
// The quoted table, with its quoted schema and "." before it when a schema is given.
std::string qualified_name(Dialect dialect, const std::string& schema, const std::string& table);
// The placeholder of the `index`th value (from 1): "$1" for PostgreSQL, "?" elsewhere.
std::string placeholder(Dialect dialect, std::size_t index);

// The statement capped to `limit` rows: "SELECT TOP n * FROM (...) AS vt_q" on SQL Server,
// "SELECT * FROM (...) AS vt_q LIMIT n" elsewhere.
std::string limit_sql(Dialect dialect, const std::string& sql, std::size_t limit);

// The column type of a created table for a DuckDB type: big integer, floating point, boolean,
// date, date and time, else unbounded text (a string of at most 255 characters for a key).
std::string column_type(Dialect dialect, const std::string& duck_type, bool key);

struct ColumnSpec {
  std::string name;
  std::string duck_type;
};

// CREATE TABLE for the columns, with a primary key on `primary_key` when it is not empty.
std::string create_table_sql(Dialect dialect, const std::string& schema, const std::string& table,
                             const std::vector<ColumnSpec>& columns, const std::vector<std::string>& key_columns,
                             bool primary_key);
// The name of the unique index an upsert makes: "vt_uq_" and the table with every character
// other than a letter, digit or "_" replaced by "_".
std::string unique_index_name(const std::string& table);
std::string unique_index_sql(Dialect dialect, const std::string& schema, const std::string& table,
                             const std::vector<std::string>& keys);

// A one-row insert of the named columns.
std::string insert_sql(Dialect dialect, const std::string& target, const std::vector<std::string>& names);
// An insert of `rows` rows of the named columns in one statement.
std::string multi_insert_sql(Dialect dialect, const std::string& target, const std::vector<std::string>& names,
                             std::size_t rows);
// The one-row upsert of the named columns on the keys: ON CONFLICT (PostgreSQL, SQLite,
// DuckDB), ON DUPLICATE KEY UPDATE or INSERT IGNORE (MySQL, MariaDB), MERGE (SQL Server);
// nothing for a dialect without one. Its values are the named columns' in order.
std::optional<std::string> upsert_sql(Dialect dialect, const std::string& target, const std::vector<std::string>& names,
                                      const std::vector<std::string>& keys);
// DELETE of the rows whose keys equal the given values, a null key matching a null; the
// statement and the values it takes, as positions into the key values (SQL Server's form
// names each key's value twice).
std::pair<std::string, std::vector<std::size_t>> delete_keys_sql(Dialect dialect, const std::string& target,
                                                                 const std::vector<std::string>& keys);

}  // namespace vt::dataprep::connectors
