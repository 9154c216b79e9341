/*
 * Copies the result of one database statement into a DuckDB table. A read resolves the settings to
 * a URL, builds the statement, opens the driver and streams the rows inside a transaction that is
 * rolled back once they are loaded; MongoDB URLs leave this path early. Rows are gathered into
 * batches, and the table is created only after the first batch is in hand, since columns without a
 * declared type take their type from its values. Later batches may widen such a column, while a
 * declared type stays fixed and a value that does not fit it ends the read with a StepError.
 */
#include "dataprep/connectors/database_read.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_errors.hpp"
#include "dataprep/connectors/database_mongo.hpp"
#include "dataprep/connectors/database_saved.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// A missing key, a null and a blank text all give "", so callers need only one emptiness test.
std::string setting_text(const Json& settings, const char* key) {
  const auto found = settings.find(key);
  if (found == settings.end() || found->is_null()) return "";
  return vt::text::trim(text_form(*found));
}

bool is_integer_type(const std::string& type) {
  static const std::set<std::string> integers = {"TINYINT",  "SMALLINT",  "INTEGER",  "BIGINT", "HUGEINT",
                                                 "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT"};
  return integers.count(type) != 0;
}

// Accepts one leading sign and then at least one digit: "-12" passes, while "", "-" and "12.0" do
// not. The size of the number is not checked here.
bool is_whole_number_text(const std::string& text) {
  std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The value as a message shows it: a text in quotes, cut to 60 characters.
std::string shown(const Json& value) {
  std::string text = value.is_string() ? value.get<std::string>() : json_io::encode_answer(value);
  // 57 characters and three dots make the 60; the quotes are added afterwards.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return value.is_string() ? "'" + text + "'" : text;
}

[[noreturn]] void refuse(const std::string& column, const std::string& type, const Json& value) {
  throw StepError("Column \"" + column + "\" holds " + shown(value) + ", which does not fit the type " + type +
                  " that the database gives it. Cast the column in a query to read it.");
}

// How wide a column without a declared type must be for a value: 0 nothing yet, then
// boolean, whole number, decimal number, text.
enum class Width { none, boolean, integer, floating, text };

// An unsigned number counts as floating because it may lie above the range of BIGINT. Arrays and
// objects count as text.
Width width_of(const Json& value) {
  if (value.is_null()) return Width::none;
  if (value.is_boolean()) return Width::boolean;
  if (value.is_number_integer() && !value.is_number_unsigned()) return Width::integer;
  if (value.is_number()) return Width::floating;
  return Width::text;
}

// The narrowest width that holds both: none gives way to the other, and integer with floating
// gives floating. Boolean with a number gives text, since neither type can stand for the other.
// The final max relies on the order of the enumerators.
Width wider(Width a, Width b) {
  if (a == Width::none) return b;
  if (b == Width::none || a == b) return a;
  if (a == Width::boolean || b == Width::boolean) return Width::text;
  return std::max(a, b);
}

std::string type_of(Width width) {
  switch (width) {
    case Width::boolean: return "BOOLEAN";
    case Width::integer: return "BIGINT";
    case Width::floating: return "DOUBLE";
    default: return "VARCHAR";
  }
}

struct Column {
  std::string name;
  std::string type;
  // False when the driver reported no type; widen_for then picks the type from the values and may
  // change it later.
  bool declared = true;
  Width width = Width::none;  // for a column without a declared type
};

// Picks the append call by the kind of the JSON value and leaves the conversion to the column's
// type to DuckDB. Declared integer columns are checked first, because a conversion there could
// silently change the number.
void append_value(duck::Appender& appender, const Column& column, const Json& value) {
  try {
    if (value.is_null()) {
      appender.append_null();
    } else if (is_integer_type(column.type) && column.declared) {
      if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 is stored as 3, but 3.5 is refused because the cast below would drop the fraction.
        // The bound sits just under 2^63 (about 9.223e18), so the cast cannot overflow; NaN fails
        // the first test and infinity the second.
        if (std::floor(number) != number || std::abs(number) > 9.2e18) refuse(column.name, column.type, value);
        appender.append_int64(static_cast<std::int64_t>(number));
      } else if (value.is_string()) {
        if (!is_whole_number_text(value.get<std::string>())) refuse(column.name, column.type, value);
        // The digits go in as text, so a HUGEINT value longer than 64 bits keeps all of them.
        appender.append_text(value.get<std::string>());
      } else if (value.is_boolean()) {
        appender.append_int64(value.get<bool>() ? 1 : 0);
      } else if (value.is_number_unsigned()) {
        // An unsigned value may exceed the int64 range, so it is passed as decimal digits.
        appender.append_text(value.dump());
      } else {
        appender.append_int64(value.get<std::int64_t>());
      }
    } else if (value.is_boolean()) {
      appender.append_bool(value.get<bool>());
    } else if (value.is_number_integer() && !value.is_number_unsigned()) {
      appender.append_int64(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
      appender.append_double(value.get<double>());
    } else if (value.is_string()) {
      appender.append_text(value.get_ref<const std::string&>());
    } else {
      appender.append_text(value.is_number() ? value.dump() : json_io::encode_answer(value));
    }
  } catch (const duck::Error&) {
    // A conversion that DuckDB rejects, such as a number too large for a SMALLINT, becomes the
    // message that names the column.
    refuse(column.name, column.type, value);
  }
}

// Widens every column without a declared type that the batch's values do not fit.
void widen_for(duck::Connection& connection, const std::string& table, std::vector<Column>& columns,
               const std::vector<std::vector<Json>>& batch, bool first) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    Column& column = columns[c];
    if (column.declared) continue;
    Width width = column.width;
    for (const auto& row : batch) width = wider(width, width_of(row[c]));
    // A column that only held nulls so far is text: nothing decided its type, and text
    // takes every later value.
    if (width == Width::none) width = Width::text;
    // After the first batch there is nothing to do when the width is unchanged, or when the column
    // is text already, which is the widest.
    if (!first && (column.width == width || column.width == Width::text)) continue;
    column.width = first ? width : wider(column.width, width);
    const std::string type = type_of(column.width);
    // On the first batch the table does not exist yet, so only the type is recorded for
    // create_table. Later, a BIGINT column that meets 2.5 is altered to DOUBLE before the batch is
    // appended.
    if (!first && type != column.type) {
      connection.execute("ALTER TABLE " + q(table) + " ALTER COLUMN " + q(column.name) + " SET DATA TYPE " + type);
    }
    column.type = type;
  }
}

// The columns are created in the order of the vector, which append_batch relies on because it
// appends values by position.
void create_table(duck::Connection& connection, const std::string& table, const std::vector<Column>& columns) {
  std::string sql = "CREATE OR REPLACE TABLE " + q(table) + " (";
  for (std::size_t c = 0; c < columns.size(); ++c) sql += (c ? ", " : "") + q(columns[c].name) + " " + columns[c].type;
  connection.execute(sql + ")");
}

void append_batch(duck::Connection& connection, const std::string& table, const std::vector<Column>& columns,
                  const std::vector<std::vector<Json>>& batch) {
  // The appender lives for one batch only, so none is open when widen_for alters the table for the
  // next one. Each row must hold a value for every column.
  duck::Appender appender(connection, table);
  for (const auto& row : batch) {
    for (std::size_t c = 0; c < columns.size(); ++c) append_value(appender, columns[c], row[c]);
    appender.end_row();
  }
  appender.close();
}

}  // namespace

std::string read_statement(const Json& settings, Dialect dialect) {
  std::string query = setting_text(settings, "query");
  // Semicolons and spaces go in any mix, so "SELECT 1 ; ;" becomes "SELECT 1". A query of nothing
  // but semicolons ends up empty and falls through to the table setting.
  while (!query.empty() && (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back())))) {
    query.pop_back();
  }
  if (!query.empty()) {
    // The first word is the run of letters at the very start, so "SELECT*" gives "select", while a
    // query that opens with a parenthesis gives an empty word and is refused.
    std::size_t end = 0;
    while (end < query.size() && std::isalpha(static_cast<unsigned char>(query[end]))) ++end;
    static const std::set<std::string> reading = {"select", "with", "show", "describe", "explain", "pragma"};
    if (reading.count(vt::text::ascii_lower(query.substr(0, end))) == 0) throw StepError("Only SELECT queries can read data here.");
    return query;
  }
  const std::string table = setting_text(settings, "table");
  if (table.empty()) throw StepError("Pick a table or type a query.");
  return "SELECT * FROM " + qualified_name(dialect, setting_text(settings, "schema"), table);
}

std::vector<std::string> unique_names(const std::vector<std::string>& names) {
  // Holds all the original names, so that a made-up name cannot take one that appears later in the
  // list.
  std::set<std::string> taken(names.begin(), names.end());
  std::set<std::string> used;
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (used.insert(name).second) {
      out.push_back(name);
      continue;
    }
    // For id, id, id_1 the second id skips id_1, which is taken, and becomes id_2; the result is
    // id, id_2, id_1. Order and length stay those of the input.
    for (int n = 1;; ++n) {
      const std::string candidate = name + "_" + std::to_string(n);
      if (taken.count(candidate) == 0 && used.insert(candidate).second) {
        out.push_back(candidate);
        break;
      }
    }
  }
  return out;
}

std::size_t load_stream(duck::Connection& connection, const std::string& table, RowStream& rows) {
  std::vector<std::string> names;
  for (const auto& column : rows.columns()) names.push_back(column.name);
  names = unique_names(names);
  if (names.empty()) {
    // A statement without columns still runs to its end (and fails if it must).
    std::vector<Json> ignored;
    while (rows.next(ignored)) {
    }
    // The table must exist even without columns, so it gets a placeholder column and no rows.
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT 1 AS " + q(kPlaceholderColumn) +
                       " WHERE false");
    return 0;
  }
  std::vector<Column> columns;
  for (std::size_t c = 0; c < names.size(); ++c) {
    // The index fits both lists because unique_names keeps the order and the count.
    const std::string& declared = rows.columns()[c].duck_type;
    columns.push_back({names[c], declared.empty() ? "VARCHAR" : declared, !declared.empty()});
  }
  std::size_t count = 0;
  bool created = false;
  std::vector<std::vector<Json>> batch;
  std::vector<Json> row;
  // The order matters: the types must be settled before the table is created, and an existing
  // table must be widened before the rows that need it are appended.
  auto flush = [&] {
    widen_for(connection, table, columns, batch, !created);
    if (!created) create_table(connection, table, columns);
    created = true;
    append_batch(connection, table, columns, batch);
    count += batch.size();
    batch.clear();
  };
  while (rows.next(row)) {
    batch.push_back(std::move(row));
    // Batches bound the memory in use: 45,000 rows are written as 20,000, 20,000 and 5,000.
    if (batch.size() >= kReadBatchRows) flush();
  }
  // A result without rows still flushes once, so that the table exists; its undeclared columns
  // become VARCHAR.
  if (!batch.empty() || !created) flush();
  return count;
}

void read_database(duck::Connection& connection, const std::string& table, const Json& step_settings, RowCap cap,
                   const std::filesystem::path& run_dir) {
  // This comes first because the URL and the statement are both taken from the merged settings.
  const Json settings = with_saved_connection(step_settings);
  const std::string url = connection_url(settings);
  if (is_mongo(url)) return read_mongo(connection, table, settings, url, cap, run_dir);
  const DatabaseUrl parsed = parse_database_url(url);
  read_statement(settings, parsed.dialect);  // a bad statement fails before anything connects
  std::unique_ptr<DatabaseConnection> database;
  try {
    database = open_database(parsed, Access::read_only);
  } catch (const DatabaseError& error) {
    throw StepError(plain_error(error.what()));
  }
  read_from(*database, connection, table, settings, cap);
}

void read_from(DatabaseConnection& database, duck::Connection& connection, const std::string& table,
               const Json& settings, RowCap cap) {
  std::string sql = read_statement(settings, database.dialect());
  // The cap is enforced by the statement itself; load_stream does not count against it.
  if (cap) sql = limit_sql(database.dialect(), sql, *cap);
  try {
    database.begin(true);
    // The stream belongs to the try block, so it is released before either rollback below runs.
    auto rows = database.stream(sql);
    load_stream(connection, table, *rows);
  } catch (const DatabaseError& error) {
    database.rollback();
    throw StepError(plain_error(error.what()));
  }
  // The read has nothing to commit, so a rollback ends the transaction on success too.
  database.rollback();
}

}  // namespace vt::dataprep::connectors
