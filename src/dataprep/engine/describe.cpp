/*
 * Reads a table's shape and a sample of its contents out of the database as JSON. describe_table
 * first asks whether the table exists, since the queries after that would throw for a missing one,
 * then combines the column list, a limited sample and a full count. The placeholder column is
 * filtered from what it reports, while columns_of still gives it.
 */
#include "dataprep/engine/describe.hpp"

#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep {

Columns columns_of(duck::Connection& connection, const std::string& table) {
  Columns columns;
  auto result = connection.query("DESCRIBE " + q(table));
  for (auto& row : result.fetch_lists()) {
    columns.emplace_back(text_form(row.at(0)), text_form(row.at(1)));
  }
  return columns;
}

// Views are asked for in a second query, which leaves out DuckDB's own. The name is bound as a
// value and not quoted as an identifier, because it is compared with the text of a catalogue
// column.
bool table_exists(duck::Connection& connection, const std::string& table) {
  for (const char* sql : {"SELECT count(*) FROM information_schema.tables WHERE table_name = ?",
                          "SELECT count(*) FROM duckdb_views() WHERE view_name = ? AND NOT internal"}) {
    auto statement = connection.prepare(sql);
    statement.bind_text(1, table);
    const Json count = statement.execute().first_value();
    if (count.is_number() && count.get<std::int64_t>() > 0) return true;
  }
  return false;
}

std::int64_t row_count(duck::Connection& connection, const std::string& table) {
  const Json count = connection.query("SELECT count(*) FROM " + q(table)).first_value();
  return count.is_number() ? count.get<std::int64_t>() : 0;
}

Json describe_table(duck::Connection& connection, const std::string& table, int sample) {
  Json description = Json::object();
  if (!table_exists(connection, table)) {
    description["columns"] = Json::array();
    description["types"] = Json::object();
    description["rows"] = Json::array();
    description["row_count"] = 0;
    return description;
  }
  Json names = Json::array();
  Json types = Json::object();
  Json duck_types = Json::object();
  bool placeholder = false;
  for (const auto& [name, type] : columns_of(connection, table)) {
    if (name == kPlaceholderColumn) {
      placeholder = true;
      continue;
    }
    names.push_back(name);
    types[name] = normalize_type(type);
    duck_types[name] = type;
  }
  // EXCLUDE keeps the placeholder out of the sample rows too. On a table with no other column it
  // would leave nothing to select, which DuckDB refuses; the check on names below avoids that
  // query.
  const std::string select = placeholder ? std::string("SELECT * EXCLUDE (") + kPlaceholderColumn + ") FROM "
                                         : std::string("SELECT * FROM ");
  // A negative sample becomes LIMIT 0, which gives names and types without rows.
  const int limit = sample < 0 ? 0 : sample;
  // A table holding nothing but the placeholder has no values to show.
  std::vector<Json> rows;
  if (!names.empty()) rows = connection.query(select + q(table) + " LIMIT " + std::to_string(limit)).fetch_objects();
  description["columns"] = std::move(names);
  description["types"] = std::move(types);
  description["duck_types"] = std::move(duck_types);
  description["rows"] = Json(std::move(rows));
  // Counts the whole table: with 100 rows and a sample of 5 it says 100.
  description["row_count"] = row_count(connection, table);
  return description;
}

}  // namespace vt::dataprep
