// The SQLite driver: a database file opened read-only for reads, statements compiled one at a
// time (text after the first statement never runs), values bound with sqlite3_bind_*.
#include <sqlite3.h>

#include <cctype>
#include <filesystem>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/engine/json_safe.hpp"

namespace vt::dataprep::connectors {

namespace {

// The DuckDB type for a declared column type, by SQLite's own affinity rules; types whose
// values SQLite does not hold to a form (dates, NUMERIC) stay text.
std::string duck_type_of(const char* declared) {
  // SQLite reports no declared type for expressions such as count(*); the empty text makes
  // load_stream derive the type from the values.
  if (declared == nullptr) return "";
  const std::string type = vt::text::ascii_upper(declared);
  // The order of the tests decides when a name matches several: "CHARINT" holds both CHAR and INT
  // and becomes BIGINT.
  if (type.find("INT") != std::string::npos) return "BIGINT";
  if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
      type.find("TEXT") != std::string::npos) {
    return "VARCHAR";
  }
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos) {
    return "DOUBLE";
  }
  if (type.find("BOOL") != std::string::npos) return "BOOLEAN";
  return "VARCHAR";
}

// Owns one compiled statement. Copying is disabled because two owners would finalize the same
// handle.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw_, nullptr) != SQLITE_OK) {
      // The message is copied before the finalize, since later calls on the connection may replace
      // it. The finalize is needed here because the destructor does not run when the constructor
      // throws.
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(raw_);
      throw DatabaseError(message);
    }
  }
  ~Statement() { sqlite3_finalize(raw_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(const std::vector<Json>& values) {
    // SQLite refuses new values on a statement that has been stepped until it is reset. Clearing
    // sets the parameters to NULL, so a shorter list does not keep values from the previous run.
    sqlite3_reset(raw_);
    sqlite3_clear_bindings(raw_);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers its parameters from 1.
      const int at = static_cast<int>(i + 1);
      const Json& value = values[i];
      int state = SQLITE_OK;
      if (value.is_null()) {
        state = sqlite3_bind_null(raw_, at);
      } else if (value.is_boolean()) {
        state = sqlite3_bind_int64(raw_, at, value.get<bool>() ? 1 : 0);
      } else if (value.is_number_integer() && !value.is_number_unsigned()) {
        state = sqlite3_bind_int64(raw_, at, value.get<std::int64_t>());
      } else if (value.is_number()) {
        // An unsigned number also lands here, as it may not fit the signed 64 bits SQLite stores.
        state = sqlite3_bind_double(raw_, at, value.get<double>());
      } else {
        const std::string text = bound_text(value);
        // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the text ends
        // with this block while the statement is stepped later.
        state = sqlite3_bind_text(raw_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
      if (state != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db_));
    }
  }

  // One step: true for a row, false when the statement is done.
  bool step() {
    const int state = sqlite3_step(raw_);
    if (state == SQLITE_ROW) return true;
    if (state == SQLITE_DONE) return false;
    // Any other state is a failure, including a lock that outlasted the busy timeout.
    throw DatabaseError(sqlite3_errmsg(db_));
  }

  // SQLite types each value and not the column, so the type is asked for every cell. A column
  // declared INTEGER can therefore yield text, which append_value then checks.
  Json value(int column) {
    switch (sqlite3_column_type(raw_, column)) {
      case SQLITE_NULL: return nullptr;
      case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(raw_, column));
      case SQLITE_FLOAT: return sqlite3_column_double(raw_, column);
      default: {
        // The pointer is fetched before the size, the order SQLite advises. A blob of zero length
        // gives a null pointer, hence the empty text below.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw_, column));
        const int size = sqlite3_column_bytes(raw_, column);
        return utf8::repair(std::string_view(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(size)));
      }
    }
  }

  sqlite3_stmt* raw() { return raw_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* raw_ = nullptr;
};

// Reads the column names and types right after compiling, before the first step, so that columns()
// is ready before any row is read.
class SqliteRows : public RowStream {
 public:
  SqliteRows(sqlite3* db, const std::string& sql) : statement_(db, sql) {
    const int count = sqlite3_column_count(statement_.raw());
    for (int c = 0; c < count; ++c) {
      const char* name = sqlite3_column_name(statement_.raw(), c);
      columns_.push_back({name == nullptr ? "" : name, duck_type_of(sqlite3_column_decltype(statement_.raw(), c))});
    }
  }
  const std::vector<ResultColumn>& columns() const override { return columns_; }
  bool next(std::vector<Json>& row) override {
    if (!statement_.step()) return false;
    // The caller may have moved the previous row away, as load_stream does, so the size is set
    // each time.
    row.resize(columns_.size());
    for (std::size_t c = 0; c < columns_.size(); ++c) row[c] = statement_.value(static_cast<int>(c));
    return true;
  }

 private:
  Statement statement_;
  std::vector<ResultColumn> columns_;
};

// Compiles the statement once and runs it again for each set of values.
class SqliteWrite : public PreparedWrite {
 public:
  SqliteWrite(sqlite3* db, const std::string& sql) : statement_(db, sql) {}
  void run(const std::vector<Json>& values) override {
    statement_.bind(values);
    // Stepping to the end completes the write; rows it may return, as with RETURNING, are dropped.
    while (statement_.step()) {
    }
  }

 private:
  Statement statement_;
};

class SqliteConnection : public DatabaseConnection {
 public:
  SqliteConnection(const std::string& file, Access access) {
    // Only write access may create a missing file. SQLITE_OPEN_NOMUTEX below means that one
    // connection must not be used by two threads at once.
    const int flags = access == Access::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      // SQLite usually hands out a handle even when opening fails, and it must be closed here
      // because the destructor will not run.
      sqlite3_close(db_);
      throw DatabaseError(message + ": " + file);
    }
    // Waits up to 10,000 milliseconds for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(db_, 10000);
  }
  // The v2 form puts off the real close while statements are still open, so a stream that outlives
  // the connection object keeps a valid handle.
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  Dialect dialect() const override { return Dialect::sqlite; }
  // The flag is ignored: the open flags already decide whether writing is possible. A plain BEGIN
  // takes no lock until the first statement needs one.
  void begin(bool) override { execute("BEGIN"); }
  void commit() override { execute("COMMIT"); }
  void rollback() override {
    // Autocommit is on when no transaction is open, so a rollback after a failed begin does
    // nothing. The result is ignored, which keeps an error already being handled in front.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void execute(const std::string& sql) override {
    Statement statement(db_, sql);
    while (statement.step()) {
    }
  }
  std::unique_ptr<RowStream> stream(const std::string& sql) override { return std::make_unique<SqliteRows>(db_, sql); }
  std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t) override {
    return std::make_unique<SqliteWrite>(db_, sql);
  }

  std::vector<std::string> table_names(const std::string& schema, bool views) override {
    // The underscore is a wildcard in LIKE, so it is escaped: "sqlite_stat1" is hidden, while a
    // table named "sqliteparts" stays listed.
    Statement statement(db_, "SELECT name FROM " + master(schema) +
                                 " WHERE type = ? AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    statement.bind({views ? "view" : "table"});
    std::vector<std::string> names;
    while (statement.step()) names.push_back(statement.value(0).get<std::string>());
    return names;
  }

  std::vector<TableColumn> columns(const std::string& schema, const std::string& table) override {
    Statement statement(db_, "SELECT name, type FROM pragma_table_info(?, ?) ORDER BY cid");
    statement.bind({table, schema.empty() ? Json("main") : Json(schema)});
    std::vector<TableColumn> out;
    while (statement.step()) out.push_back({statement.value(0).get<std::string>(), vt::text::ascii_upper(text_of(statement.value(1)))});
    return out;
  }

  // Gives the primary key first, if there is one, and then the unique indexes. A key that SQLite
  // backs with an index of its own appears in both places.
  std::vector<std::vector<std::string>> unique_column_sets(const std::string& schema, const std::string& table) override {
    const Json where = schema.empty() ? Json("main") : Json(schema);
    std::vector<std::vector<std::string>> sets;
    std::vector<std::string> primary;
    // The pk column holds the position within the key, counted from 1, and 0 for columns outside
    // it.
    Statement pk(db_, "SELECT name FROM pragma_table_info(?, ?) WHERE pk > 0 ORDER BY pk");
    pk.bind({table, where});
    while (pk.step()) primary.push_back(pk.value(0).get<std::string>());
    if (!primary.empty()) sets.push_back(primary);
    // A partial index is left out because it keeps only the rows it covers unique.
    Statement indexes(db_, "SELECT name FROM pragma_index_list(?, ?) WHERE \"unique\" = 1 AND partial = 0");
    indexes.bind({table, where});
    std::vector<std::string> names;
    while (indexes.step()) names.push_back(indexes.value(0).get<std::string>());
    for (const auto& index : names) {
      Statement info(db_, "SELECT name FROM pragma_index_info(?, ?) ORDER BY seqno");
      info.bind({index, where});
      // An indexed expression has no column name; text_of turns that null into "".
      std::vector<std::string> set;
      while (info.step()) set.push_back(text_of(info.value(0)));
      sets.push_back(set);
    }
    return sets;
  }

 private:
  static std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }
  std::string master(const std::string& schema) const {
    return schema.empty() ? "sqlite_master" : quote_name(Dialect::sqlite, schema) + ".sqlite_master";
  }
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<DatabaseConnection> open_sqlite(const DatabaseUrl& url, Access access) {
  require_file(url.file, access);
  // An empty path opens a database in memory.
  return std::make_unique<SqliteConnection>(url.file.empty() ? ":memory:" : url.file, access);
}

}  // namespace vt::dataprep::connectors
