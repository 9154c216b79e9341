/*
 * Builds SQL text for several database dialects from table names, column names and DuckDB types,
 * without opening a connection or holding state. Names pass through one quoting function and
 * values appear only as placeholders, so the order in which placeholders are numbered is the order
 * in which values must be bound. Table creation first sorts a DuckDB type into a small set of
 * kinds, then picks the dialect's word for that kind. The insert, upsert and delete builders take
 * a target that is already quoted and paste it in as it stands.
 */
#include "dataprep/connectors/database_dialect.hpp"

#include <algorithm>
#include <cctype>

#include "common/text.hpp"

namespace vt::dataprep::connectors {

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool is_mysql(Dialect dialect) { return dialect == Dialect::mysql || dialect == Dialect::mariadb; }

enum class Generic { big_integer, floating, boolean, date, timestamp, text };

// Integer names must match in full, while the floating and timestamp kinds match by prefix because
// the type may carry more text: DECIMAL(18,3) is floating and TIMESTAMP WITH TIME ZONE is a
// timestamp. Whatever matches nothing, such as TIME, is handled as text.
Generic generic_type(const std::string& duck_type) {
  const std::string type = vt::text::ascii_upper(duck_type);
  static const char* integers[] = {"TINYINT",  "SMALLINT",  "INTEGER",  "BIGINT", "HUGEINT",
                                   "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT"};
  if (std::find(std::begin(integers), std::end(integers), type) != std::end(integers)) return Generic::big_integer;
  for (const char* prefix : {"DOUBLE", "FLOAT", "REAL", "DECIMAL"}) {
    if (starts_with(type, prefix)) return Generic::floating;
  }
  if (type == "BOOLEAN") return Generic::boolean;
  if (type == "DATE") return Generic::date;
  if (starts_with(type, "TIMESTAMP")) return Generic::timestamp;
  return Generic::text;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? between : "") + parts[i];
  return out;
}

std::vector<std::string> quoted(Dialect dialect, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) out.push_back(quote_name(dialect, name));
  return out;
}

// `first` is the number of the row's first placeholder. With first 3 and count 2, PostgreSQL gets
// ($3, $4) and the others get (?, ?).
std::string values_row(Dialect dialect, std::size_t first, std::size_t count) {
  std::string out = "(";
  for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + placeholder(dialect, first + i);
  return out + ")";
}

}  // namespace

std::string quote_name(Dialect dialect, const std::string& name) {
  char open = '"', close = '"';
  if (is_mysql(dialect) || dialect == Dialect::bigquery) open = close = '`';
  if (dialect == Dialect::mssql) {
    open = '[';
    close = ']';
  }
  std::string out(1, open);
  for (char c : name) {
    out += c;
    // Only the closing character is doubled, since it alone could end the name early. On SQL
    // Server a[b]c becomes [a[b]]c].
    if (c == close) out += c;
  }
  return out + close;
}

// Schema and table are quoted separately, so a dot inside either one stays part of that name
// rather than splitting it.
std::string qualified_name(Dialect dialect, const std::string& schema, const std::string& table) {
  return schema.empty() ? quote_name(dialect, table) : quote_name(dialect, schema) + "." + quote_name(dialect, table);
}

std::string placeholder(Dialect dialect, std::size_t index) {
  return dialect == Dialect::postgresql ? "$" + std::to_string(index) : "?";
}

// The statement is wrapped as a subquery, so it must be a single query with no closing semicolon.
// The alias is there because some dialects, SQL Server and MySQL among them, refuse a subquery in
// FROM without one.
std::string limit_sql(Dialect dialect, const std::string& sql, std::size_t limit) {
  if (dialect == Dialect::mssql) return "SELECT TOP " + std::to_string(limit) + " * FROM (" + sql + ") AS vt_q";
  return "SELECT * FROM (" + sql + ") AS vt_q LIMIT " + std::to_string(limit);
}

// `key` matters only for text: an integer key is BIGINT like any other integer column.
std::string column_type(Dialect dialect, const std::string& duck_type, bool key) {
  const bool sql_server = dialect == Dialect::mssql;
  switch (generic_type(duck_type)) {
    case Generic::big_integer: return "BIGINT";
    case Generic::floating:
      if (dialect == Dialect::postgresql) return "DOUBLE PRECISION";
      if (dialect == Dialect::sqlite) return "REAL";
      return sql_server ? "FLOAT" : "DOUBLE";
    case Generic::boolean:
      if (sql_server) return "BIT";
      return is_mysql(dialect) ? "BOOL" : "BOOLEAN";
    case Generic::date: return "DATE";
    case Generic::timestamp:
      // MySQL's plain DATETIME drops fractions of a second; (6) keeps microseconds.
      if (is_mysql(dialect)) return "DATETIME(6)";
      if (sql_server) return "DATETIME2";
      return dialect == Dialect::sqlite ? "DATETIME" : "TIMESTAMP";
    case Generic::text: break;
  }
  // MySQL cannot index a whole LONGTEXT column, nor SQL Server an NVARCHAR(MAX) one, so text keys
  // get a bounded length.
  if (key) return sql_server ? "NVARCHAR(255)" : "VARCHAR(255)";
  if (is_mysql(dialect)) return "LONGTEXT";
  if (sql_server) return "NVARCHAR(MAX)";
  return dialect == Dialect::duckdb ? "VARCHAR" : "TEXT";
}

std::string create_table_sql(Dialect dialect, const std::string& schema, const std::string& table,
                             const std::vector<ColumnSpec>& columns, const std::vector<std::string>& key_columns,
                             bool primary_key) {
  std::vector<std::string> parts;
  for (const auto& column : columns) {
    // Key columns get the bounded text type even when no primary key is asked for, which leaves
    // them fit for a unique index made later. NOT NULL is added only along with the primary key.
    const bool key = std::find(key_columns.begin(), key_columns.end(), column.name) != key_columns.end();
    parts.push_back(quote_name(dialect, column.name) + " " + column_type(dialect, column.duck_type, key) +
                    (key && primary_key ? " NOT NULL" : ""));
  }
  // An empty key list would otherwise produce PRIMARY KEY (), which is not valid SQL.
  if (primary_key && !key_columns.empty()) {
    parts.push_back("PRIMARY KEY (" + joined(quoted(dialect, key_columns), ", ") + ")");
  }
  return "CREATE TABLE " + qualified_name(dialect, schema, table) + " (" + joined(parts, ", ") + ")";
}

std::string unique_index_name(const std::string& table) {
  std::string name = "vt_uq_";
  // The cast is needed because isalnum is undefined for negative char values, which bytes outside
  // ASCII can be. The replacement works byte by byte, so sales-2024 gives vt_uq_sales_2024.
  for (char c : table) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  return name;
}

std::string unique_index_sql(Dialect dialect, const std::string& schema, const std::string& table,
                             const std::vector<std::string>& keys) {
  return "CREATE UNIQUE INDEX " + quote_name(dialect, unique_index_name(table)) + " ON " +
         qualified_name(dialect, schema, table) + " (" + joined(quoted(dialect, keys), ", ") + ")";
}

std::string insert_sql(Dialect dialect, const std::string& target, const std::vector<std::string>& names) {
  return multi_insert_sql(dialect, target, names, 1);
}

std::string multi_insert_sql(Dialect dialect, const std::string& target, const std::vector<std::string>& names,
                             std::size_t rows) {
  std::string sql = "INSERT INTO " + target + " (" + joined(quoted(dialect, names), ", ") + ") VALUES ";
  // Numbering runs on across rows, so values are bound row by row. With two columns, the third row
  // starts at 2 * 2 + 1 = 5 and reads ($5, $6) on PostgreSQL. `rows` must be at least 1, or
  // nothing follows VALUES.
  for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + values_row(dialect, r * names.size() + 1, names.size());
  return sql;
}

std::optional<std::string> upsert_sql(Dialect dialect, const std::string& target, const std::vector<std::string>& names,
                                      const std::vector<std::string>& keys) {
  std::vector<std::string> updates;
  // Key columns are left out of the update, since a matched row already has those values. When
  // every column is a key, there is nothing to update and each dialect takes its own form for
  // leaving the row alone.
  for (const auto& name : names) {
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) updates.push_back(name);
  }
  const std::string insert = insert_sql(dialect, target, names);
  if (dialect == Dialect::postgresql || dialect == Dialect::sqlite || dialect == Dialect::duckdb) {
    // The database accepts this conflict target only if a primary key or unique index covers
    // exactly these columns. EXCLUDED below names the row that was about to be inserted.
    std::string sql = insert + " ON CONFLICT (" + joined(quoted(dialect, keys), ", ") + ") DO ";
    if (updates.empty()) return sql + "NOTHING";
    std::vector<std::string> sets;
    for (const auto& name : updates) {
      sets.push_back(quote_name(dialect, name) + " = EXCLUDED." + quote_name(dialect, name));
    }
    return sql + "UPDATE SET " + joined(sets, ", ");
  }
  if (is_mysql(dialect)) {
    // Dropping the six letters of INSERT leaves " INTO ...", so the result reads INSERT IGNORE
    // INTO. The keys are not named in the MySQL forms; the table's own unique indexes decide what
    // counts as a duplicate.
    if (updates.empty()) return "INSERT IGNORE" + insert.substr(6);
    std::vector<std::string> sets;
    for (const auto& name : updates) {
      sets.push_back(quote_name(dialect, name) + " = VALUES(" + quote_name(dialect, name) + ")");
    }
    return insert + " ON DUPLICATE KEY UPDATE " + joined(sets, ", ");
  }
  if (dialect == Dialect::mssql) {
    std::vector<std::string> sources, on, sets;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Each value is bound once, as a named column of the source row s, and the clauses below
      // reuse it by name. This keeps the values one per column, in the order of `names`. Every key
      // must also be in `names`, or s would lack the column that the ON clause compares.
      sources.push_back(placeholder(dialect, i + 1) + " AS " + quote_name(dialect, names[i]));
    }
    for (const auto& key : keys) on.push_back("t." + quote_name(dialect, key) + " = s." + quote_name(dialect, key));
    for (const auto& name : updates) {
      sets.push_back("t." + quote_name(dialect, name) + " = s." + quote_name(dialect, name));
    }
    std::string sql = "MERGE " + target + " AS t USING (SELECT " + joined(sources, ", ") + ") AS s ON " +
                      joined(on, " AND ");
    // With only key columns this clause is left out, so a matched row stays as it is.
    if (!sets.empty()) sql += " WHEN MATCHED THEN UPDATE SET " + joined(sets, ", ");
    std::vector<std::string> inserted;
    for (const auto& name : names) inserted.push_back("s." + quote_name(dialect, name));
    // SQL Server requires the closing semicolon on MERGE.
    return sql + " WHEN NOT MATCHED THEN INSERT (" + joined(quoted(dialect, names), ", ") + ") VALUES (" +
           joined(inserted, ", ") + ");";
  }
  return std::nullopt;
}

// Each dialect needs its own null-aware comparison, because a plain = is never true for null.
// `keys` must not be empty, or WHERE would have no condition.
std::pair<std::string, std::vector<std::size_t>> delete_keys_sql(Dialect dialect, const std::string& target,
                                                                 const std::vector<std::string>& keys) {
  std::vector<std::string> conditions;
  std::vector<std::size_t> values;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string name = quote_name(dialect, keys[i]);
    // Numbered from the values listed so far, so the placeholder agrees with its place in the
    // returned list.
    const std::string next = placeholder(dialect, values.size() + 1);
    if (dialect == Dialect::sqlite) {
      conditions.push_back(name + " IS " + next);
    } else if (is_mysql(dialect)) {
      conditions.push_back(name + " <=> " + next);
    } else if (dialect == Dialect::mssql) {
      conditions.push_back("(" + name + " = " + next + " OR (" + name + " IS NULL AND " + next + " IS NULL))");
      // The condition above uses the placeholder twice, so the position is listed here and again
      // after the branches. Two keys give {0, 0, 1, 1} on SQL Server and {0, 1} elsewhere.
      values.push_back(i);
    } else {
      conditions.push_back(name + " IS NOT DISTINCT FROM " + next);
    }
    values.push_back(i);
  }
  return {"DELETE FROM " + target + " WHERE " + joined(conditions, " AND "), values};
}

}  // namespace vt::dataprep::connectors
