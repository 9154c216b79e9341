#include "dataprep/engine/sql_parser.hpp"

#include <mutex>

#include "common/json_io.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep {

namespace {

// A database that can reach no file and loads no extension.
duck::Database closed_database() {
  return duck::Database::open_in_memory({{"threads", "1"},
                                         {"enable_external_access", "false"},
                                         {"autoinstall_known_extensions", "false"},
                                         {"autoload_known_extensions", "false"}});
}

// The process's parsing database, used under its lock (a connection serves one thread at a
// time). It is never given a table, so it only ever parses.
struct SqlParser {
  SqlParser() : database(closed_database()), connection(database) {}
  duck::Database database;
  duck::Connection connection;
  std::mutex mutex;
};

SqlParser& sql_parser() {
  static SqlParser* parser = new SqlParser();  // lives until the process ends
  return *parser;
}

// An empty table shaped like the columns; their own types where the closed database knows
// them, else text, which a CREATE TYPE over the table accepts alike.
void create_shaped_table(duck::Connection& connection, const std::string& name, const Columns& columns) {
  if (columns.empty()) {
    connection.execute("CREATE TABLE " + q(name) + " (" + q("__vt_empty") + " INTEGER)");
    return;
  }
  for (const bool typed : {true, false}) {
    std::string list;
    for (const auto& [column, type] : columns) {
      if (!list.empty()) list += ", ";
      list += q(column) + " " + (typed ? type : std::string("VARCHAR"));
    }
    try {
      connection.execute("CREATE TABLE " + q(name) + " (" + list + ")");
      return;
    } catch (const duck::Error&) {
      if (!typed) throw;
    }
  }
}

}  // namespace

std::size_t statement_count(const std::string& sql) {
  SqlParser& parser = sql_parser();
  std::lock_guard lock(parser.mutex);
  return parser.connection.statement_count(sql);
}

bool parses_as_select(const std::string& sql) {
  SqlParser& parser = sql_parser();
  std::lock_guard lock(parser.mutex);
  // json_serialize_sql parses the text and serialises SELECT statements only: an error for any
  // other kind, nothing bound or planned.
  auto statement = parser.connection.prepare("SELECT json_serialize_sql(CAST(? AS VARCHAR))");
  statement.bind_text(1, sql);
  const Json answer = statement.execute().first_value();
  const auto tree = answer.is_string() ? json_io::parse(answer.get<std::string>()) : std::nullopt;
  return tree && tree->is_object() && tree->value("error", true) == false;
}

bool expands_to_select(const std::string& sql, const std::vector<std::pair<std::string, Columns>>& tables) {
  duck::Database sandbox = closed_database();
  duck::Connection connection(sandbox);
  for (const auto& [name, columns] : tables) create_shaped_table(connection, name, columns);
  const duck::Statement last = connection.run_all_but_last(sql, [&connection] {
    // The value lists came from empty tables, and a pivot over no values cannot be planned: one
    // value each is enough to tell what the last statement is.
    auto types = connection.query("SELECT type_name FROM duckdb_types() WHERE logical_type = 'ENUM' AND NOT internal");
    for (const auto& row : types.fetch_lists()) {
      const std::string name = q(row.at(0));
      connection.execute("DROP TYPE " + name);
      connection.execute("CREATE TYPE " + name + " AS ENUM ('value')");
    }
  });
  // One that reaches for a file (COPY ... TO, and so on) cannot be planned here and is no
  // query over the inputs; one that fails for another reason gets the database's own words.
  if (last.kind == duck::StatementKind::unprepared && last.error.rfind("Permission Error", 0) != 0)
    throw duck::Error(last.error);
  return last.kind == duck::StatementKind::select;
}

}  // namespace vt::dataprep
