// The SQL Server driver over unixODBC and FreeTDS: a connection string whose values are all
// brace-quoted (so a password cannot add attributes), login time-out 10 seconds, statements run
// one at a time with every value bound by SQLBindParameter, schema inspection through the ODBC
// catalogue functions.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/utf8.hpp"
#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/engine/json_safe.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// The constructor uses this path when the file exists and otherwise passes the name "FreeTDS",
// which the driver manager looks up in its own configuration.
constexpr const char* kFreeTdsLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
constexpr const char* kBraceSentence =
    "The SQL Server driver cannot take a \"}\" in the user name, password, host or database name.";

// Joins the handle's diagnostic records with spaces. ODBC numbers the records from 1, and the loop
// ends at the first call that does not return SQL_SUCCESS, normally the one past the last record.
// With no record at all a fixed sentence is returned, so an error message is never empty.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* state = nullptr) {
  std::string text;
  SQLCHAR sql_state[6] = {0};
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, sql_state, &native, message, sizeof message, &length) == SQL_SUCCESS; ++i) {
    // Only the first record's SQLSTATE is kept, so the caller must pass in an empty string. The
    // OdbcConnection constructor uses it to tell a missing driver from a failed login.
    if (state != nullptr && state->empty()) *state = reinterpret_cast<char*>(sql_state);
    if (!text.empty()) text += " ";
    text += reinterpret_cast<char*>(message);
  }
  return text.empty() ? "the SQL Server driver failed" : text;
}

bool ok(SQLRETURN code) { return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO; }

// SQL_NO_DATA passes as success because ODBC 3 returns it for an UPDATE or DELETE that touches no
// rows. The type and handle must name the object that holds the diagnostics; for a failed
// allocation that is the parent handle, not the new one.
void check_call(SQLRETURN code, SQLSMALLINT type, SQLHANDLE handle) {
  if (!ok(code) && code != SQL_NO_DATA) throw DatabaseError(diagnostics(type, handle));
}

// A connection-string value in braces (it holds no "}": see sql_server_connection_string).
std::string braced(const std::string& value) { return "{" + value + "}"; }

// Maps an ODBC column type to the DuckDB type of the result column. Size and digits matter for
// decimals only: size 18 with 4 digits gives DECIMAL(18,4). Types not listed, such as times and
// GUIDs, travel as VARCHAR.
std::string duck_type_of(SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return "BIGINT";
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      // DuckDB decimals hold at most 38 digits, so a size of 0 or 40 falls back to DOUBLE.
      if (size < 1 || size > 38) return "DOUBLE";
      return "DECIMAL(" + std::to_string(size) + "," + std::to_string(digits) + ")";
    case SQL_BIT: return "BOOLEAN";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    default: return "VARCHAR";
  }
}

// Owns one statement handle and frees it on destruction, which also closes a cursor still open on
// it. It is not copyable, since two owners would free the same handle. It must be gone before the
// connection handle is freed.
class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    check_call(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &raw_), SQL_HANDLE_DBC, dbc);
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, raw_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT raw() const { return raw_; }
  void check(SQLRETURN code) const { check_call(code, SQL_HANDLE_STMT, raw_); }

  // The column as text, or nothing for null; long values are read in pieces.
  std::optional<std::string> text(SQLUSMALLINT column) const {
    std::string value;
    // One piece is at most 4095 characters, as the driver writes a terminating zero into the last
    // byte.
    char buffer[4096];
    SQLLEN length = 0;
    while (true) {
      // Repeated calls for the same column continue where the previous one stopped. The driver
      // answers SQL_SUCCESS_WITH_INFO while more is left, SQL_SUCCESS for the last piece, and
      // SQL_NO_DATA once nothing remains.
      const SQLRETURN code = SQLGetData(raw_, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
      if (code == SQL_NO_DATA) break;
      check(code);
      if (length == SQL_NULL_DATA) return std::nullopt;
      // The length is what was left before this call, not what was copied, or SQL_NO_TOTAL when
      // the driver cannot tell. A value of 10000 bytes reports 10000, 5905 and 1810, and the
      // pieces appended are 4095, 4095 and 1810 bytes.
      const std::size_t got = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buffer) ? sizeof buffer - 1
                                                                                                      : static_cast<std::size_t>(length);
      value.append(buffer, got);
      if (code == SQL_SUCCESS) break;
    }
    return value;
  }

  // Every row of a catalogue call, the given columns as text.
  std::vector<std::vector<std::string>> rows(const std::vector<SQLUSMALLINT>& columns) const {
    std::vector<std::vector<std::string>> out;
    while (true) {
      const SQLRETURN code = SQLFetch(raw_);
      if (code == SQL_NO_DATA) break;
      check(code);
      std::vector<std::string> row;
      // A null becomes an empty string here; unique_column_sets relies on that to recognise the
      // row without an index name. Callers list the column numbers in ascending order, because an
      // ODBC driver may refuse to read a column before the last one read.
      for (const auto column : columns) row.push_back(text(column).value_or(""));
      out.push_back(std::move(row));
    }
    return out;
  }

 private:
  SQLHSTMT raw_ = SQL_NULL_HSTMT;
};

// ODBC declares its input texts as non-const, hence the cast. The pointer belongs to the argument,
// so that string must stay alive and unchanged while the driver uses it.
SQLCHAR* sql_text(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

// Runs the query in the constructor and describes its columns, then fetches one row for each call
// of next(). columns_ and types_ have the same order: the first gives the DuckDB type to the
// reader, the second decides how next() converts the text.
class OdbcRows : public RowStream {
 public:
  OdbcRows(SQLHDBC dbc, const std::string& sql) : statement_(dbc) {
    statement_.check(SQLExecDirect(statement_.raw(), sql_text(sql), SQL_NTS));
    SQLSMALLINT count = 0;
    statement_.check(SQLNumResultCols(statement_.raw(), &count));
    // ODBC counts columns from 1 and the vectors from 0, which is why next() asks for column c +
    // 1.
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR name[512];
      SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      statement_.check(SQLDescribeCol(statement_.raw(), c, name, sizeof name, &name_length, &type, &size, &digits, &nullable));
      columns_.push_back({reinterpret_cast<char*>(name), duck_type_of(type, size, digits)});
      types_.push_back(type);
    }
  }
  const std::vector<ResultColumn>& columns() const override { return columns_; }
  bool next(std::vector<Json>& row) override {
    // A statement without a result set has zero columns, and SQLFetch would fail on it for lack of
    // a cursor. Such a stream simply ends at once.
    if (columns_.empty()) return false;
    const SQLRETURN code = SQLFetch(statement_.raw());
    if (code == SQL_NO_DATA) return false;
    statement_.check(code);
    row.resize(columns_.size());
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const auto value = statement_.text(static_cast<SQLUSMALLINT>(c + 1));
      if (!value) {
        row[c] = nullptr;
      } else if (types_[c] == SQL_BIT) {
        row[c] = *value == "1";
      } else if (types_[c] == SQL_INTEGER || types_[c] == SQL_SMALLINT || types_[c] == SQL_TINYINT || types_[c] == SQL_BIGINT) {
        // Columns are all fetched as text, so whole numbers are parsed back here; SQL_BIGINT fits
        // the 64-bit result.
        row[c] = static_cast<std::int64_t>(std::strtoll(value->c_str(), nullptr, 10));
      } else {
        // Decimals, floating-point numbers, dates and timestamps stay text, and columns() tells
        // the reader which type that text stands for.
        row[c] = utf8::repair(*value);
      }
    }
    return true;
  }

 private:
  Statement statement_;
  std::vector<ResultColumn> columns_;
  std::vector<SQLSMALLINT> types_;
};

// Prepares the statement once and runs it for many sets of values. SQLBindParameter stores
// addresses, and the driver reads the data only at SQLExecute, so the bound values live in member
// vectors rather than in locals of the loop.
class OdbcWrite : public PreparedWrite {
 public:
  OdbcWrite(SQLHDBC dbc, const std::string& sql) : statement_(dbc) {
    statement_.check(SQLPrepare(statement_.raw(), sql_text(sql), SQL_NTS));
  }
  void run(const std::vector<Json>& values) override {
    // Drops the bindings of the previous run, whose addresses point into the vectors that are
    // refilled next.
    SQLFreeStmt(statement_.raw(), SQL_RESET_PARAMS);
    // The four vectors get their full size before the first binding. Growing one inside the loop
    // would move its elements and leave earlier bindings pointing at freed memory.
    texts_.assign(values.size(), std::string());
    integers_.assign(values.size(), 0);
    doubles_.assign(values.size(), 0);
    lengths_.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Json& value = values[i];
      const auto at = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN code;
      if (value.is_null()) {
        // A null is signalled by the indicator alone: there is no data pointer, and VARCHAR with
        // size 1 only fills the required type arguments.
        lengths_[i] = SQL_NULL_DATA;
        code = SQLBindParameter(statement_.raw(), at, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &lengths_[i]);
      } else if (value.is_boolean() || (value.is_number_integer() && !value.is_number_unsigned())) {
        // Booleans travel as the integers 1 and 0.
        integers_[i] = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : value.get<std::int64_t>();
        code = SQLBindParameter(statement_.raw(), at, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &integers_[i], 0, nullptr);
      } else if (value.is_number()) {
        doubles_[i] = value.get<double>();
        code = SQLBindParameter(statement_.raw(), at, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &doubles_[i], 0, nullptr);
      } else {
        texts_[i] = bound_text(value);
        // The byte count goes in as the length. For an empty text the declared column size is
        // raised to 1, because ODBC may refuse a size of 0, while the length stays 0 and the value
        // arrives empty.
        lengths_[i] = static_cast<SQLLEN>(texts_[i].size());
        code = SQLBindParameter(statement_.raw(), at, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                std::max<SQLULEN>(1, texts_[i].size()), 0, texts_[i].data(), lengths_[i], &lengths_[i]);
      }
      statement_.check(code);
    }
    statement_.check(SQLExecute(statement_.raw()));
    // Steps past further results of the statement, such as row counts. The SQL_CLOSE that follows
    // discards any open cursor but keeps the statement prepared for the next run.
    while (ok(SQLMoreResults(statement_.raw()))) {
    }
    SQLFreeStmt(statement_.raw(), SQL_CLOSE);
  }

 private:
  Statement statement_;
  // In these vectors index i belongs to parameter i + 1. A value uses the vector of its bound
  // type, and lengths_ also holds the null marker.
  std::vector<std::string> texts_;
  std::vector<SQLBIGINT> integers_;
  std::vector<double> doubles_;
  std::vector<SQLLEN> lengths_;
};

// Owns the environment and connection handles. Streams and prepared writes keep the raw connection
// handle, so they must be destroyed before this object.
class OdbcConnection : public DatabaseConnection {
 public:
  OdbcConnection(const DatabaseUrl& url, Access access) {
    check_call(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_);
    // The version must be declared before a connection handle is allocated; otherwise the driver
    // manager rejects that allocation as out of sequence.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    check_call(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_);
    // The login time-out applies to the connect call, so it has to be set before SQLDriverConnect.
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    if (access == Access::read_only) {
      SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    }
    const std::string driver = std::filesystem::exists(kFreeTdsLibrary) ? kFreeTdsLibrary : "FreeTDS";
    const std::string text = sql_server_connection_string(url, driver);
    SQLCHAR out[1024];
    SQLSMALLINT out_length = 0;
    const SQLRETURN code = SQLDriverConnect(dbc_, nullptr, sql_text(text), SQL_NTS, out, sizeof out, &out_length,
                                            SQL_DRIVER_NOPROMPT);
    if (!ok(code)) {
      // The diagnostics live on the connection handle and must be read before release() frees it.
      // The handles are released by hand because a destructor does not run for an object whose
      // constructor throws.
      std::string state;
      const std::string message = diagnostics(SQL_HANDLE_DBC, dbc_, &state);
      release();
      // IM002 and IM003: the driver manager finds no driver, or cannot load it.
      if (state == "IM002" || state == "IM003") throw StepError(driver_missing_sentence(Dialect::mssql));
      throw DatabaseError(message);
    }
  }
  ~OdbcConnection() override {
    // A connection handle cannot be freed while it is still connected, so disconnecting comes
    // first.
    SQLDisconnect(dbc_);
    release();
  }

  Dialect dialect() const override { return Dialect::mssql; }
  // ODBC has no call to start a transaction: with autocommit off, the next statement opens one. It
  // lasts until end() commits or rolls back and turns autocommit on again.
  void begin(bool) override {
    check_call(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_);
  }
  void commit() override { end(SQL_COMMIT, true); }
  void rollback() override {
    try {
      end(SQL_ROLLBACK, false);
    } catch (const DatabaseError&) {
      // Nothing was open.
    }
  }
  void execute(const std::string& sql) override {
    Statement statement(dbc_);
    statement.check(SQLExecDirect(statement.raw(), sql_text(sql), SQL_NTS));
  }
  std::unique_ptr<RowStream> stream(const std::string& sql) override { return std::make_unique<OdbcRows>(dbc_, sql); }
  // The parameter count is not needed, as OdbcWrite binds as many values as run() receives.
  std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t) override {
    return std::make_unique<OdbcWrite>(dbc_, sql);
  }

  // Column 3 of the SQLTables result is the table name. The null catalogue argument leaves the
  // search in the connected database.
  std::vector<std::string> table_names(const std::string& schema, bool views) override {
    Statement statement(dbc_);
    const std::string owner = schema_or_default(schema);
    const std::string type = views ? "VIEW" : "TABLE";
    statement.check(SQLTables(statement.raw(), nullptr, 0, sql_text(owner), SQL_NTS, nullptr, 0, sql_text(type), SQL_NTS));
    std::vector<std::string> names;
    for (const auto& row : statement.rows({3})) names.push_back(row[0]);
    return names;
  }

  // Columns 4, 6 and 7 of the SQLColumns result are the column name, the type name and the size.
  std::vector<TableColumn> columns(const std::string& schema, const std::string& table) override {
    Statement statement(dbc_);
    const std::string owner = schema_or_default(schema);
    statement.check(SQLColumns(statement.raw(), nullptr, 0, sql_text(owner), SQL_NTS, sql_text(table), SQL_NTS, nullptr, 0));
    std::vector<TableColumn> out;
    for (const auto& row : statement.rows({4, 6, 7})) {
      std::string type = row[1];
      for (auto& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Character types need their length to be complete: nvarchar with size 50 becomes
      // NVARCHAR(50), and varchar with size 0, the mark of an unlimited length, becomes
      // VARCHAR(MAX). Other types keep the bare name.
      if (type.find("CHAR") != std::string::npos) type += "(" + (row[2] == "0" ? std::string("MAX") : row[2]) + ")";
      out.push_back({row[0], type});
    }
    return out;
  }

  // Returns the primary key's columns first, then one set for each unique index. The index behind
  // the primary key is listed by SQLStatistics too, so the same set can appear twice.
  std::vector<std::vector<std::string>> unique_column_sets(const std::string& schema, const std::string& table) override {
    const std::string owner = schema_or_default(schema);
    std::vector<std::vector<std::string>> sets;
    {
      // The inner block frees this statement before the next catalogue call, so the two results
      // are never open on the connection together.
      Statement keys(dbc_);
      keys.check(SQLPrimaryKeys(keys.raw(), nullptr, 0, sql_text(owner), SQL_NTS, sql_text(table), SQL_NTS));
      std::vector<std::string> primary;
      for (const auto& row : keys.rows({4})) primary.push_back(row[0]);
      if (!primary.empty()) sets.push_back(primary);
    }
    Statement indexes(dbc_);
    indexes.check(SQLStatistics(indexes.raw(), nullptr, 0, sql_text(owner), SQL_NTS, sql_text(table), SQL_NTS,
                                SQL_INDEX_UNIQUE, SQL_QUICK));
    std::string current;
    for (const auto& row : indexes.rows({6, 9})) {
      if (row[0].empty()) continue;  // the table's statistics row
      // Rows of one index arrive together and in key order, so a changed name starts a new set.
      // With primary key id and rows (pk, id), (uq, a), (uq, b), the result is {id}, {id}, {a, b}.
      // As current starts empty and empty names are skipped, the first index never joins the
      // primary key's set.
      if (sets.empty() || row[0] != current) sets.emplace_back();
      current = row[0];
      sets.back().push_back(row[1]);
    }
    return sets;
  }

 private:
  // Without a schema, asks the server for the login's default one, and keeps "dbo" if the answer
  // is null. The query's statement is freed on return, before the caller runs its catalogue call.
  std::string schema_or_default(const std::string& schema) {
    if (!schema.empty()) return schema;
    OdbcRows rows(dbc_, "SELECT SCHEMA_NAME()");
    std::vector<Json> row;
    std::string name = "dbo";
    while (rows.next(row)) {
      if (!row.empty() && row[0].is_string()) name = row[0].get<std::string>();
    }
    return name;
  }
  // Autocommit is switched back on whether or not the transaction ended well, so later statements
  // do not slip into a new one. Only commit() asks for a failure to be thrown; rollback() passes
  // false.
  void end(SQLSMALLINT completion, bool report) {
    const SQLRETURN code = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (report) check_call(code, SQL_HANDLE_DBC, dbc_);
  }
  // The connection goes before the environment, which cannot be freed while it still has
  // connections. Nulling both handles makes a second call do nothing.
  void release() {
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
  }
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

}  // namespace

// Builds the text for SQLDriverConnect. Host db1, database sales and user app, with no port or
// password, give
// DRIVER={FreeTDS};SERVER={db1};PORT=1433;TDS_Version=7.4;ClientCharset=UTF-8;DATABASE={sales};UID={app};
// when the driver is "FreeTDS".
std::string sql_server_connection_string(const DatabaseUrl& url, const std::string& driver) {
  // FreeTDS ends a braced value at its first "}", so a value holding one could add attributes.
  for (const std::string* value : {&url.host, &url.database, &url.user}) {
    if (value->find('}') != std::string::npos) throw StepError(kBraceSentence);
  }
  if (url.password && url.password->find('}') != std::string::npos) throw StepError(kBraceSentence);
  std::string text = "DRIVER=" + braced(driver) + ";SERVER=" + braced(url.host.empty() ? "localhost" : url.host) +
                     ";PORT=" + std::to_string(url.port.value_or(1433)) + ";TDS_Version=7.4;ClientCharset=UTF-8";
  if (!url.database.empty()) text += ";DATABASE=" + braced(url.database);
  if (!url.user.empty()) text += ";UID=" + braced(url.user);
  // A missing password leaves the attribute out, while an empty one is written as PWD={}.
  if (url.password) text += ";PWD=" + braced(*url.password);
  // FreeTDS keeps the closing brace of a braced value that ends the text: every value ends
  // with ";".
  return text + ";";
}

// The connection is logged in on return. A missing driver or a "}" in a value throws StepError,
// and a failed login throws DatabaseError.
std::unique_ptr<DatabaseConnection> open_sql_server(const DatabaseUrl& url, Access access) {
  return std::make_unique<OdbcConnection>(url, access);
}

}  // namespace vt::dataprep::connectors
