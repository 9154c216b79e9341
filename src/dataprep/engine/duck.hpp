#pragma once
// The one wrapper over DuckDB's C API: move-only owners of a database, a connection, a result,
// a prepared statement and an appender. Every call's state is checked; a failure throws
// duck::Error carrying DuckDB's own message. Handles are not thread-safe: one connection serves
// one thread at a time.
#include <duckdb.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::duck {

// A failure reported by the database engine, with its text unchanged ("Binder Error: ...").
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The kind of one statement of a SQL text, as DuckDB parses it. `unprepared` is a statement
// that cannot be planned before the ones ahead of it have run (the SELECT that a PIVOT without
// an IN list expands to).
enum class StatementKind { select, create, unprepared, other };

struct Statement {
  StatementKind kind = StatementKind::other;
  std::string error;  // why an unprepared statement could not be planned
};

class Result {
 public:
  Result() = default;
  explicit Result(duckdb_result raw) : raw_(raw), open_(true) {}
  ~Result();
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  std::size_t column_count();
  std::string column_name(std::size_t index);

  // Reads the first `limit` rows as JSON objects keyed by column name, every value made
  // JSON-safe by its logical type. A result is read once.
  std::vector<Json> fetch_objects(std::size_t limit = std::numeric_limits<std::size_t>::max());
  // The same rows as lists of values, in column order.
  std::vector<std::vector<Json>> fetch_lists(std::size_t limit = std::numeric_limits<std::size_t>::max());
  // Every row as a list of values, handed to `visit` in batches of at most `batch` rows, so
  // that a large result never sits in memory whole.
  void for_each_batch(std::size_t batch, const std::function<void(std::vector<std::vector<Json>>&)>& visit);
  // The first column of the first row (null when there is no row).
  Json first_value();
  // The rows of the next chunk as lists of values (at most a vector's worth, 2048); empty at
  // the end. Reads a streaming result as it arrives.
  std::vector<std::vector<Json>> fetch_chunk();
  // The column's type as DuckDB spells it ("INTEGER", "DECIMAL(18,3)", "VARCHAR"); nested
  // types give their kind word ("LIST", "STRUCT", "MAP").
  std::string column_type_name(std::size_t index);

 private:
  duckdb_result raw_{};
  bool open_ = false;
};

class PreparedStatement {
 public:
  PreparedStatement() = default;
  explicit PreparedStatement(duckdb_prepared_statement raw) : raw_(raw) {}
  ~PreparedStatement();
  PreparedStatement(PreparedStatement&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  PreparedStatement& operator=(PreparedStatement&& other) noexcept;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // Parameters count from 1, as in the SQL text ("?" or "$1").
  void bind_text(std::size_t index, const std::string& value);
  void bind_int64(std::size_t index, std::int64_t value);
  void bind_double(std::size_t index, double value);
  void bind_null(std::size_t index);
  Result execute();

  duckdb_prepared_statement raw() { return raw_; }

 private:
  duckdb_prepared_statement raw_ = nullptr;
};

class Connection;

// Appends rows to an existing table; `close` flushes them and reports a failure, which the
// destructor (which also closes) cannot.
class Appender {
 public:
  Appender(Connection& connection, const std::string& table);
  ~Appender();
  Appender(Appender&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Appender& operator=(Appender&& other) noexcept;
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  void append_null();
  void append_bool(bool value);
  void append_int64(std::int64_t value);
  void append_double(double value);
  void append_text(const std::string& value);
  // A DATE given as days since 1970-01-01.
  void append_date(std::int32_t days);
  void end_row();
  void close();

  duckdb_appender raw() { return raw_; }

 private:
  void check(duckdb_state state);
  duckdb_appender raw_ = nullptr;
};

// The column types a RowChunk holds.
enum class ChunkColumn { boolean, bigint, real, text, date, timestamp };

// Rows of the given column types written straight into one chunk's columns, up to a vector's
// worth (2048 rows), which is much faster than value by value; a ChunkAppender sends them to a
// table. Text is copied into the chunk. Each chunk is its own: several may be filled on
// several threads at once, each by one thread.
class RowChunk {
 public:
  explicit RowChunk(const std::vector<ChunkColumn>& columns);
  ~RowChunk();
  RowChunk(RowChunk&& other) noexcept;
  RowChunk& operator=(RowChunk&&) = delete;
  RowChunk(const RowChunk&) = delete;
  RowChunk& operator=(const RowChunk&) = delete;

  // The rows one chunk holds.
  static std::size_t capacity();

  // Each sets one column of the row being written.
  void set_null(std::size_t column);
  void set_bool(std::size_t column, bool value);
  void set_int64(std::size_t column, std::int64_t value);
  void set_double(std::size_t column, double value);
  void set_text(std::size_t column, const std::string& value);
  void set_date(std::size_t column, std::int32_t days);
  void set_timestamp(std::size_t column, std::int64_t micros);
  // Ends the row; at most capacity() rows fit.
  void end_row() { ++row_; }
  std::size_t rows() const { return row_; }
  // Empty again, every row valid, no text kept.
  void clear();

 private:
  friend class ChunkAppender;
  void take_vectors();
  template <typename T>
  T* column_data(std::size_t column) {
    return static_cast<T*>(data_[column]);
  }
  duckdb_data_chunk chunk_ = nullptr;
  std::size_t columns_ = 0;
  std::vector<duckdb_vector> vectors_;
  std::vector<void*> data_;
  std::size_t row_ = 0;
};

// Appends chunks of rows to an existing table whose columns have the chunks' types.
class ChunkAppender {
 public:
  ChunkAppender(Connection& connection, const std::string& table) : appender_(connection, table) {}
  // Sends the chunk's rows and empties it.
  void append(RowChunk& chunk);
  // Flushes the table; reports a failure.
  void close() { appender_.close(); }

 private:
  Appender appender_;
};

class Database;

class Connection {
 public:
  explicit Connection(Database& database);
  ~Connection();
  Connection(Connection&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs every statement of `sql` and gives the last one's result.
  Result query(const std::string& sql);
  // Runs `sql` and drops its result.
  void execute(const std::string& sql);
  // Runs one statement whose rows are produced as fetch_chunk asks for them, so a large
  // result never sits in memory whole.
  Result query_streaming(const std::string& sql);
  PreparedStatement prepare(const std::string& sql);
  // How many statements `sql` holds as the parser splits and expands it, read by the parser
  // alone; a text that does not parse throws the parser's error.
  std::size_t statement_count(const std::string& sql);
  // The kinds of the statements that `sql` holds, in order, none of them run; a text that does
  // not parse throws the parser's error. Each statement is planned, and planning some acts on
  // files (EXPORT DATABASE makes its folder): only for a database that can reach no file.
  std::vector<Statement> statements_of(const std::string& sql);
  // Runs every statement of `sql` but the last, then `before_last`, and gives the last one's
  // kind, planned, not run. Throws duck::Error when one ahead of it fails. For a database that
  // can reach no file.
  Statement run_all_but_last(const std::string& sql, const std::function<void()>& before_last);

  duckdb_connection raw() { return raw_; }

 private:
  duckdb_connection raw_ = nullptr;
};

class Database {
 public:
  // A new in-memory database opened with the given configuration options (name, value).
  static Database open_in_memory(const std::vector<std::pair<std::string, std::string>>& options);
  // A database file, created when missing unless `read_only` (then nothing can be written).
  static Database open_file(const std::string& path, bool read_only);
  ~Database();
  Database(Database&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  duckdb_database raw() { return raw_; }

 private:
  Database() = default;
  // `path` null: in memory.
  static Database open_at(const char* path, const std::vector<std::pair<std::string, std::string>>& options);
  duckdb_database raw_ = nullptr;
};

}  // namespace vt::duck
