// The MySQL and MariaDB driver over MariaDB Connector/C: rows streamed with mysql_use_result,
// every value bound through mysql_stmt_*, one statement per call (multi-statements stay off).
#include <mysql.h>

#include <cctype>
#include <cstring>

#include "common/utf8.hpp"
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/engine/json_safe.hpp"

namespace vt::dataprep::connectors {

namespace {

// Marks fields that hold bytes and not text in a character set; MariaRows::value passes their
// contents through utf8::repair.
constexpr unsigned kBinaryCharset = 63;

// Chooses the DuckDB column type that goes with what MariaRows::value returns for the same field,
// so the two must be changed together.
std::string duck_type_of(const MYSQL_FIELD& field) {
  const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR: return "BIGINT";
    // Of the integer types, this is the one whose unsigned range passes BIGINT; the largest
    // unsigned MYSQL_TYPE_LONG, 4294967295, still fits.
    case MYSQL_TYPE_LONGLONG: return is_unsigned ? "UBIGINT" : "BIGINT";
    case MYSQL_TYPE_FLOAT: return "FLOAT";
    case MYSQL_TYPE_DOUBLE: return "DOUBLE";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
      // A signed DECIMAL(10,2) reports a length of 12: less 1 for the point and 1 for the sign
      // leaves 10 digits, giving "DECIMAL(10,2)".
      const unsigned scale = field.decimals;
      // The display length counts the sign and the point.
      const long digits = static_cast<long>(field.length) - (scale > 0 ? 1 : 0) - (is_unsigned ? 0 : 1);
      // DuckDB decimals stop at 38 digits while MySQL allows more, so wider ones fall back to
      // DOUBLE. The test for digits below 1 comes first, which keeps a negative count from
      // reaching the cast to unsigned.
      if (digits < 1 || digits > 38 || scale > static_cast<unsigned>(digits)) return "DOUBLE";
      return "DECIMAL(" + std::to_string(digits) + "," + std::to_string(scale) + ")";
    }
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return "DATE";
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    default: return "VARCHAR";  // text, JSON, TIME (which may pass 24 hours), bits, blobs, NULL
  }
}

// MYSQL_TYPE_LONGLONG is left out because its sign decides how it is read; MariaRows::value tests
// it separately.
bool is_integer_type(enum_field_types type) {
  return type == MYSQL_TYPE_TINY || type == MYSQL_TYPE_SHORT || type == MYSQL_TYPE_INT24 || type == MYSQL_TYPE_LONG ||
         type == MYSQL_TYPE_YEAR;
}

bool is_date_type(enum_field_types type) {
  return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME ||
         type == MYSQL_TYPE_TIMESTAMP;
}

// The message is read from the handle, so these must be called while it is still open. Code that
// has to close the handle first copies the message and throws by itself.
[[noreturn]] void fail(MYSQL* db) { throw DatabaseError(mysql_error(db)); }
[[noreturn]] void fail(MYSQL_STMT* statement) { throw DatabaseError(mysql_stmt_error(statement)); }

// Reads rows from the server as they are asked for. Until the result is read to its end or freed,
// the connection cannot run another statement, so this object must be finished with or destroyed
// first.
class MariaRows : public RowStream {
 public:
  MariaRows(MYSQL* db, const std::string& sql) : db_(db) {
    // The destructor does not run when a constructor throws. Both failures here come before there
    // is a result to free.
    if (mysql_real_query(db, sql.data(), sql.size()) != 0) fail(db);
    result_ = mysql_use_result(db);
    // A null result means either a failure or a statement that returns no rows; mysql_errno tells
    // them apart.
    if (result_ == nullptr) {
      if (mysql_errno(db) != 0) fail(db);
      return;  // a statement without rows
    }
    const unsigned count = mysql_num_fields(result_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (unsigned c = 0; c < count; ++c) {
      // This copies the struct but not the strings it points to, which belong to result_. value()
      // reads just the type, flags and character set number.
      fields_.push_back(fields[c]);
      columns_.push_back({fields[c].name, duck_type_of(fields[c])});
    }
  }
  ~MariaRows() override {
    if (result_ != nullptr) mysql_free_result(result_);  // reads and drops what is left
  }
  const std::vector<ResultColumn>& columns() const override { return columns_; }

  bool next(std::vector<Json>& row) override {
    // A statement without rows ends at once.
    if (result_ == nullptr) return false;
    MYSQL_ROW values = mysql_fetch_row(result_);
    // Null stands both for the end of the rows and for a read that broke off. Without the error
    // check, a lost connection would look like a complete table.
    if (values == nullptr) {
      if (mysql_errno(db_) != 0) fail(db_);
      return false;
    }
    // The lengths belong to the current row. They are needed because a value may contain zero
    // bytes, where a plain C string would stop.
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    row.resize(columns_.size());
    for (std::size_t c = 0; c < columns_.size(); ++c) row[c] = value(fields_[c], values[c], lengths[c]);
    return true;
  }

 private:
  // Values arrive as text whatever their column type. Integers that fit 64 signed bits are parsed;
  // the rest stay text, so an unsigned 18446744073709551615 or a long decimal loses no digits.
  static Json value(const MYSQL_FIELD& field, const char* text, unsigned long length) {
    // A null pointer is SQL NULL; an empty string arrives as a real pointer with length 0.
    if (text == nullptr) return nullptr;
    if (is_integer_type(field.type) || (field.type == MYSQL_TYPE_LONGLONG && !(field.flags & UNSIGNED_FLAG))) {
      return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
    }
    // A zero date ("0000-00-00") names no day; it reads as no value.
    if (is_date_type(field.type) && std::strncmp(text, "0000-00-00", 10) == 0) return nullptr;
    // Raw bytes need not be valid UTF-8, which JSON strings require, so they are repaired first.
    if (field.charsetnr == kBinaryCharset) return utf8::repair(std::string_view(text, length));
    return std::string(text, length);
  }
  MYSQL* db_;
  MYSQL_RES* result_ = nullptr;
  std::vector<MYSQL_FIELD> fields_;
  std::vector<ResultColumn> columns_;
};

// Values bound to a prepared statement, kept alive for one execution.
class BoundValues {
 public:
  // All the vectors get their full size here and must not grow later: the binds hold pointers into
  // the other three, and a reallocation would leave them dangling.
  explicit BoundValues(const std::vector<Json>& values) : binds_(values.size()), integers_(values.size()),
                                                           doubles_(values.size()), texts_(values.size()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      MYSQL_BIND& bind = binds_[i];
      std::memset(&bind, 0, sizeof bind);
      const Json& value = values[i];
      if (value.is_null()) {
        bind.buffer_type = MYSQL_TYPE_NULL;
      } else if (value.is_boolean() || (value.is_number_integer() && !value.is_number_unsigned())) {
        // Booleans are bound as the integers 1 and 0.
        integers_[i] = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : value.get<std::int64_t>();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &integers_[i];
      } else if (value.is_number()) {
        doubles_[i] = value.get<double>();
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &doubles_[i];
      } else {
        // The text must be in its final place before its address is taken on the lines below.
        texts_[i] = bound_text(value);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = texts_[i].data();
        bind.buffer_length = texts_[i].size();
      }
    }
  }
  MYSQL_BIND* data() { return binds_.empty() ? nullptr : binds_.data(); }

 private:
  std::vector<MYSQL_BIND> binds_;
  std::vector<long long> integers_;
  std::vector<double> doubles_;
  std::vector<std::string> texts_;
};

// Owns one prepared statement handle. Copying is off because two owners would close the same
// handle twice.
class MariaStatement {
 public:
  MariaStatement(MYSQL* db, const std::string& sql) : raw_(mysql_stmt_init(db)) {
    if (raw_ == nullptr) fail(db);
    if (mysql_stmt_prepare(raw_, sql.data(), sql.size()) != 0) {
      // The message lives in the handle, so it is copied before the close. The close is done by
      // hand because the destructor does not run when the constructor throws.
      const std::string message = mysql_stmt_error(raw_);
      mysql_stmt_close(raw_);
      throw DatabaseError(message);
    }
  }
  ~MariaStatement() { mysql_stmt_close(raw_); }
  MariaStatement(const MariaStatement&) = delete;
  MariaStatement& operator=(const MariaStatement&) = delete;

  void execute(const std::vector<Json>& values) {
    // Has to outlive mysql_stmt_execute, which reads the values through the pointers set at
    // binding.
    BoundValues bound(values);
    // The library takes one bind for each placeholder and is not told the length of the array, so
    // the list must match the SQL.
    if (!values.empty() && mysql_stmt_bind_param(raw_, bound.data())) fail(raw_);
    if (mysql_stmt_execute(raw_) != 0) fail(raw_);
  }

  // The rows of an executed SELECT, every column read as text.
  std::vector<std::vector<std::string>> text_rows() {
    // Brings the whole result to the client, which leaves the connection free for other
    // statements.
    if (mysql_stmt_store_result(raw_) != 0) fail(raw_);
    const unsigned count = mysql_stmt_field_count(raw_);
    std::vector<MYSQL_BIND> binds(count);
    // A starting size for each column; a longer value is read a second time at its full length.
    std::vector<std::string> buffers(count, std::string(256, '\0'));
    std::vector<unsigned long> lengths(count);
    std::vector<my_bool> nulls(count);
    for (unsigned c = 0; c < count; ++c) {
      std::memset(&binds[c], 0, sizeof binds[c]);
      binds[c].buffer_type = MYSQL_TYPE_STRING;
      binds[c].buffer = buffers[c].data();
      binds[c].buffer_length = buffers[c].size();
      binds[c].length = &lengths[c];
      binds[c].is_null = &nulls[c];
    }
    if (count > 0 && mysql_stmt_bind_result(raw_, binds.data())) fail(raw_);
    std::vector<std::vector<std::string>> rows;
    while (true) {
      // Besides 0, the end and a failure, the fetch can report truncated data. That state goes on
      // to the loop below, where the lengths show which columns were cut.
      const int state = mysql_stmt_fetch(raw_);
      if (state == MYSQL_NO_DATA) break;
      if (state == 1) fail(raw_);
      std::vector<std::string> row;
      for (unsigned c = 0; c < count; ++c) {
        // NULL becomes an empty string, so callers cannot tell the two apart.
        if (nulls[c]) {
          row.emplace_back();
        } else if (lengths[c] <= buffers[c].size()) {
          row.emplace_back(buffers[c].data(), lengths[c]);
        } else {
          // For a value of 300 bytes, the length says 300 while the buffer holds 256, so that one
          // column is fetched again from offset 0 into a string of 300.
          std::string whole(lengths[c], '\0');
          MYSQL_BIND one{};
          one.buffer_type = MYSQL_TYPE_STRING;
          one.buffer = whole.data();
          one.buffer_length = whole.size();
          if (mysql_stmt_fetch_column(raw_, &one, c, 0) != 0) fail(raw_);
          row.push_back(std::move(whole));
        }
      }
      rows.push_back(std::move(row));
    }
    mysql_stmt_free_result(raw_);
    return rows;
  }

 private:
  MYSQL_STMT* raw_;
};

// The statement is prepared once, and each run binds a new row of values to it.
class MariaWrite : public PreparedWrite {
 public:
  MariaWrite(MYSQL* db, const std::string& sql) : statement_(db, sql) {}
  void run(const std::vector<Json>& values) override { statement_.execute(values); }

 private:
  MariaStatement statement_;
};

class MariaConnection : public DatabaseConnection {
 public:
  MariaConnection(const DatabaseUrl& url, Access access) : dialect_(url.dialect), db_(mysql_init(nullptr)) {
    if (db_ == nullptr) throw DatabaseError("out of memory");
    // In seconds. The options on this handle take effect at mysql_real_connect, so they have to be
    // set before it.
    unsigned timeout = 10;
    mysql_options(db_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(db_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    std::string socket;
    for (const auto& [name, value] : url.params) {
      if (name == "unix_socket") socket = value;
    }
    // "localhost" means TCP here, as in every other client of a database URL.
    if (socket.empty()) {
      unsigned protocol = MYSQL_PROTOCOL_TCP;
      mysql_options(db_, MYSQL_OPT_PROTOCOL, &protocol);
    }
    // Parts absent from the URL are filled in here: localhost for the host and 3306 for the port,
    // with null for the user, password and database, which leaves them to the library.
    const std::string host = url.host.empty() ? "localhost" : url.host;
    if (mysql_real_connect(db_, host.c_str(), url.user.empty() ? nullptr : url.user.c_str(),
                           url.password ? url.password->c_str() : nullptr,
                           url.database.empty() ? nullptr : url.database.c_str(), url.port.value_or(3306),
                           socket.empty() ? nullptr : socket.c_str(), 0) == nullptr) {
      // Copied before mysql_close frees the handle that holds it.
      const std::string message = mysql_error(db_);
      mysql_close(db_);
      throw DatabaseError(message);
    }
    // The server converts TIMESTAMP values to the session's time zone, so fixing it at UTC makes
    // them read the same whatever the server's own setting.
    execute("SET time_zone = '+00:00'");
    // Sets the default for the transactions that follow in this session, including the implicit
    // one around a single statement.
    if (access == Access::read_only) execute("SET SESSION TRANSACTION READ ONLY");
  }
  ~MariaConnection() override { mysql_close(db_); }

  Dialect dialect() const override { return dialect_; }
  void begin(bool read_only) override { execute(read_only ? "START TRANSACTION READ ONLY" : "START TRANSACTION"); }
  void commit() override {
    if (mysql_commit(db_) != 0) fail(db_);
  }
  // The result is ignored, so a rollback during cleanup does not throw over the error that led to
  // it.
  void rollback() override { mysql_rollback(db_); }
  void execute(const std::string& sql) override {
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) fail(db_);
    // Rows a statement returns must be taken off the connection, or the next command would be
    // refused as out of order.
    if (MYSQL_RES* rest = mysql_store_result(db_)) mysql_free_result(rest);
  }
  std::unique_ptr<RowStream> stream(const std::string& sql) override { return std::make_unique<MariaRows>(db_, sql); }
  std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t) override {
    return std::make_unique<MariaWrite>(db_, sql);
  }

  std::vector<std::string> table_names(const std::string& schema, bool views) override {
    std::vector<std::string> names;
    for (const auto& row : select("SELECT TABLE_NAME FROM information_schema.TABLES WHERE " + in_schema() +
                                      " AND TABLE_TYPE = ?",
                                  {schema, views ? "VIEW" : "BASE TABLE"})) {
      names.push_back(row.at(0));
    }
    return names;
  }

  std::vector<TableColumn> columns(const std::string& schema, const std::string& table) override {
    std::vector<TableColumn> out;
    // COLUMN_TYPE carries the length and sign as well, so a column may be listed as "INT(10)
    // UNSIGNED".
    for (const auto& row : select("SELECT COLUMN_NAME, UPPER(COLUMN_TYPE) FROM information_schema.COLUMNS WHERE " +
                                      in_schema() + " AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                                  {schema, table})) {
      out.push_back({row.at(0), row.at(1)});
    }
    return out;
  }

  std::vector<std::vector<std::string>> unique_column_sets(const std::string& schema, const std::string& table) override {
    // The primary key is among these indexes under the name PRIMARY. The ordering puts the rows of
    // one index together, with its columns in index order.
    return column_sets(select("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS WHERE " +
                                      in_schema() + " AND TABLE_NAME = ? AND NON_UNIQUE = 0 ORDER BY INDEX_NAME, SEQ_IN_INDEX",
                                  {schema, table}));
  }

 private:
  // An empty schema becomes the database the connection is using. Its placeholder comes first in
  // the queries above, so the schema leads their value lists.
  static std::string in_schema() { return "TABLE_SCHEMA = COALESCE(NULLIF(?, ''), DATABASE())"; }
  // For short catalog queries: the rows are copied out in full and the statement is closed before
  // returning.
  std::vector<std::vector<std::string>> select(const std::string& sql, const std::vector<std::string>& values) {
    MariaStatement statement(db_, sql);
    std::vector<Json> bound(values.begin(), values.end());
    statement.execute(bound);
    return statement.text_rows();
  }
  Dialect dialect_;
  MYSQL* db_;
};

}  // namespace

std::unique_ptr<DatabaseConnection> open_mariadb(const DatabaseUrl& url, Access access) {
  return std::make_unique<MariaConnection>(url, access);
}

}  // namespace vt::dataprep::connectors
