/*
 * Wraps DuckDB's C API in objects that own one handle apiece and turn failures into Error. A
 * Database is opened first, a Connection is made on it, and results, prepared statements and
 * appenders come from the connection. On a failure the message is copied out before the C object
 * holding it is destroyed, and then thrown. Bulk rows take another path: values are written
 * straight into a RowChunk's column memory, and ChunkAppender hands the filled chunk to the
 * appender. Texts with several statements are split by DuckDB's own parser and planned one at a
 * time.
 */
#include "dataprep/engine/duck.hpp"

#include <memory>
#include <type_traits>

namespace vt::duck {

namespace {

// The result is a copy, so it stays valid after the C object that owns the text is destroyed. An
// empty text counts as missing and gives the fallback.
std::string text_or(const char* text, const char* fallback) {
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

}  // namespace

// ---- Result ----

Result::~Result() {
  if (open_) duckdb_destroy_result(&raw_);
}

// raw_ is copied as it stands and open_ decides who destroys it: clearing the other's flag leaves
// one owner.
Result::Result(Result&& other) noexcept : raw_(other.raw_), open_(std::exchange(other.open_, false)) {}

// The old result is destroyed before the other's is taken over; without the self check, assigning
// an object to itself would destroy the result it keeps.
Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (open_) duckdb_destroy_result(&raw_);
    raw_ = other.raw_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

std::size_t Result::column_count() { return open_ ? duckdb_column_count(&raw_) : 0; }

std::string Result::column_name(std::size_t index) {
  if (!open_ || index >= column_count()) throw Error("column index out of range");
  return text_or(duckdb_column_name(&raw_, index), "");
}

// Reads one row at most and gives null when there is none, so callers that need a number test for
// it first.
Json Result::first_value() {
  auto rows = fetch_lists(1);
  if (rows.empty() || rows.front().empty()) return nullptr;
  return rows.front().front();
}

// ---- PreparedStatement ----

PreparedStatement::~PreparedStatement() {
  if (raw_ != nullptr) duckdb_destroy_prepare(&raw_);
}

// The exchange leaves the other object with a null handle, which its destructor skips.
PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept {
  if (this != &other) {
    if (raw_ != nullptr) duckdb_destroy_prepare(&raw_);
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

namespace {
// The reason for a failure is kept in the prepared statement, not in the returned state; the index
// goes into the message when there is no reason to read.
void check_bind(duckdb_state state, duckdb_prepared_statement raw, std::size_t index) {
  if (state == DuckDBSuccess) return;
  throw Error(text_or(duckdb_prepare_error(raw),
                      ("could not bind parameter " + std::to_string(index)).c_str()));
}
}  // namespace

// Parameters count from 1 in DuckDB. The length goes along, so a text with a zero byte inside is
// bound whole.
void PreparedStatement::bind_text(std::size_t index, const std::string& value) {
  check_bind(duckdb_bind_varchar_length(raw_, index, value.data(), value.size()), raw_, index);
}
void PreparedStatement::bind_int64(std::size_t index, std::int64_t value) {
  check_bind(duckdb_bind_int64(raw_, index, value), raw_, index);
}
void PreparedStatement::bind_double(std::size_t index, double value) {
  check_bind(duckdb_bind_double(raw_, index, value), raw_, index);
}
void PreparedStatement::bind_null(std::size_t index) {
  check_bind(duckdb_bind_null(raw_, index), raw_, index);
}

Result PreparedStatement::execute() {
  duckdb_result raw{};
  // A failed run still fills raw, which holds the error text and has to be destroyed on that path
  // too.
  if (duckdb_execute_prepared(raw_, &raw) == DuckDBError) {
    std::string message = text_or(duckdb_result_error(&raw), "the statement failed");
    duckdb_destroy_result(&raw);
    throw Error(message);
  }
  return Result(raw);
}

// ---- Appender ----

Appender::Appender(Connection& connection, const std::string& table) {
  // A failed create leaves an appender that holds the message. A destructor does not run when its
  // constructor throws, so the handle is destroyed here.
  if (duckdb_appender_create(connection.raw(), nullptr, table.c_str(), &raw_) == DuckDBError) {
    std::string message = text_or(duckdb_appender_error(raw_), "could not append to the table");
    duckdb_appender_destroy(&raw_);
    throw Error(message);
  }
}

Appender::~Appender() {
  // Destroying also flushes rows still waiting, but an error in that flush is lost; call close()
  // to learn of it.
  if (raw_ != nullptr) duckdb_appender_destroy(&raw_);
}

Appender& Appender::operator=(Appender&& other) noexcept {
  if (this != &other) {
    if (raw_ != nullptr) duckdb_appender_destroy(&raw_);
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

// A closed appender is reported before the state is looked at: the append methods pass DuckDBError
// for it without calling DuckDB, and there is no handle to ask for a message.
void Appender::check(duckdb_state state) {
  if (raw_ == nullptr) throw Error("the appender is closed");
  if (state == DuckDBSuccess) return;
  throw Error(text_or(duckdb_appender_error(raw_), "appending a value failed"));
}

void Appender::append_null() { check(raw_ ? duckdb_append_null(raw_) : DuckDBError); }
void Appender::append_bool(bool value) { check(raw_ ? duckdb_append_bool(raw_, value) : DuckDBError); }
void Appender::append_int64(std::int64_t value) {
  check(raw_ ? duckdb_append_int64(raw_, value) : DuckDBError);
}
void Appender::append_double(double value) {
  check(raw_ ? duckdb_append_double(raw_, value) : DuckDBError);
}
void Appender::append_text(const std::string& value) {
  check(raw_ ? duckdb_append_varchar_length(raw_, value.data(), value.size()) : DuckDBError);
}
// Days since 1970-01-01: 1 is 1970-01-02 and -1 is 1969-12-31.
void Appender::append_date(std::int32_t days) {
  check(raw_ ? duckdb_append_date(raw_, duckdb_date{days}) : DuckDBError);
}
void Appender::end_row() { check(raw_ ? duckdb_appender_end_row(raw_) : DuckDBError); }

// Flushes the rows and reports a failure, which the destructor cannot do. The handle is destroyed
// before the throw, so the appender is closed either way, and a second call does nothing.
void Appender::close() {
  if (raw_ == nullptr) return;
  duckdb_state state = duckdb_appender_close(raw_);
  std::string message = state == DuckDBError ? text_or(duckdb_appender_error(raw_), "appending failed") : "";
  duckdb_appender_destroy(&raw_);
  if (state == DuckDBError) throw Error(message);
}

// ---- ChunkAppender ----

namespace {

// Column kinds without a case here are stored as text.
duckdb_type c_type_of(ChunkColumn column) {
  switch (column) {
    case ChunkColumn::boolean:
      return DUCKDB_TYPE_BOOLEAN;
    case ChunkColumn::bigint:
      return DUCKDB_TYPE_BIGINT;
    case ChunkColumn::real:
      return DUCKDB_TYPE_DOUBLE;
    case ChunkColumn::date:
      return DUCKDB_TYPE_DATE;
    case ChunkColumn::timestamp:
      return DUCKDB_TYPE_TIMESTAMP;
    default:
      return DUCKDB_TYPE_VARCHAR;
  }
}

}  // namespace

RowChunk::RowChunk(const std::vector<ChunkColumn>& columns)
    : columns_(columns.size()) {
  std::vector<duckdb_logical_type> types;
  for (const auto column : columns) types.push_back(duckdb_create_logical_type(c_type_of(column)));
  chunk_ = duckdb_create_data_chunk(types.data(), types.size());
  // The logical types are needed just while the chunk is made. They are freed before the check
  // below, so that its throw leaves none behind.
  for (auto& type : types) duckdb_destroy_logical_type(&type);
  if (chunk_ == nullptr) throw Error("could not make a chunk to append");
  take_vectors();
}

// The cached pointers stay good, because they lead into the chunk, which changes its owner but not
// its place.
RowChunk::RowChunk(RowChunk&& other) noexcept
    : chunk_(std::exchange(other.chunk_, nullptr)),
      columns_(other.columns_),
      vectors_(std::move(other.vectors_)),
      data_(std::move(other.data_)),
      row_(std::exchange(other.row_, 0)) {}

RowChunk::~RowChunk() {
  if (chunk_ != nullptr) duckdb_destroy_data_chunk(&chunk_);
}

// The setters write at row_ without a bounds check, so a chunk must be appended before it is given
// more rows than this.
std::size_t RowChunk::capacity() { return duckdb_vector_size(); }

// Keeps the column vectors and the addresses of their values, so the setters need not ask for them
// per cell. It has to run again after a reset, which may give the vectors other memory.
void RowChunk::take_vectors() {
  vectors_.clear();
  data_.clear();
  for (std::size_t i = 0; i < columns_; ++i) {
    vectors_.push_back(duckdb_data_chunk_get_vector(chunk_, i));
    data_.push_back(duckdb_vector_get_data(vectors_.back()));
  }
}

void RowChunk::set_null(std::size_t column) {
  // A vector may have no validity mask while it holds no nulls, so the mask must be made before it
  // is fetched.
  duckdb_vector_ensure_validity_writable(vectors_[column]);
  duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vectors_[column]), row_);
}
// The fixed-size setters store a value and leave the null mark alone: a cell marked null in this
// row stays null until clear(). A row needs a value or set_null for each column, or the cell
// carries whatever its memory held.
void RowChunk::set_bool(std::size_t column, bool value) { column_data<bool>(column)[row_] = value; }
void RowChunk::set_int64(std::size_t column, std::int64_t value) { column_data<std::int64_t>(column)[row_] = value; }
void RowChunk::set_double(std::size_t column, double value) { column_data<double>(column)[row_] = value; }
void RowChunk::set_text(std::size_t column, const std::string& value) {
  duckdb_vector_assign_string_element_len(vectors_[column], row_, value.data(), value.size());
}
void RowChunk::set_date(std::size_t column, std::int32_t days) {
  column_data<duckdb_date>(column)[row_] = duckdb_date{days};
}
// Microseconds since 1970-01-01 00:00:00: 1500000 is one and a half seconds past it.
void RowChunk::set_timestamp(std::size_t column, std::int64_t micros) {
  column_data<duckdb_timestamp>(column)[row_] = duckdb_timestamp{micros};
}

// Makes the chunk ready to be filled from row 0 again; the null marks of the old rows go with the
// reset.
void RowChunk::clear() {
  duckdb_data_chunk_reset(chunk_);
  take_vectors();
  row_ = 0;
}

void ChunkAppender::append(RowChunk& chunk) {
  if (chunk.rows() == 0) return;
  // DuckDB takes the number of rows from the chunk and knows nothing of row_, so the size must be
  // set before the append.
  duckdb_data_chunk_set_size(chunk.chunk_, chunk.rows());
  const duckdb_state state = duckdb_append_data_chunk(appender_.raw(), chunk.chunk_);
  if (state == DuckDBError) throw Error(text_or(duckdb_appender_error(appender_.raw()), "appending rows failed"));
  // Reached after a success; when the append fails, the rows are still in the chunk.
  chunk.clear();
}

// ---- Connection ----

Connection::Connection(Database& database) {
  if (duckdb_connect(database.raw(), &raw_) == DuckDBError) {
    raw_ = nullptr;
    throw Error("could not connect to the database");
  }
}

Connection::~Connection() {
  if (raw_ != nullptr) duckdb_disconnect(&raw_);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (raw_ != nullptr) duckdb_disconnect(&raw_);
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

Result Connection::query(const std::string& sql) {
  duckdb_result raw{};
  if (duckdb_query(raw_, sql.c_str(), &raw) == DuckDBError) {
    std::string message = text_or(duckdb_result_error(&raw), "the query failed");
    duckdb_destroy_result(&raw);
    throw Error(message);
  }
  return Result(raw);
}

// The dropped Result destroys itself, and a failure still throws from query().
void Connection::execute(const std::string& sql) { query(sql); }

// Rows are produced while they are read instead of being gathered first, so a large result need
// not fit in memory. An error can therefore also come up later, during the reading.
Result Connection::query_streaming(const std::string& sql) {
  PreparedStatement statement = prepare(sql);
  duckdb_prepared_statement raw_statement = statement.raw();
  duckdb_pending_result pending = nullptr;
  if (duckdb_pending_prepared_streaming(raw_statement, &pending) == DuckDBError) {
    std::string message = text_or(duckdb_pending_error(pending), "the query failed");
    duckdb_destroy_pending(&pending);
    throw Error(message);
  }
  duckdb_result raw{};
  const duckdb_state state = duckdb_execute_pending(pending, &raw);
  // The pending result has done its work once it was executed, so it is destroyed before the
  // outcome is looked at and both paths are covered.
  duckdb_destroy_pending(&pending);
  if (state == DuckDBError) {
    std::string message = text_or(duckdb_result_error(&raw), "the query failed");
    duckdb_destroy_result(&raw);
    throw Error(message);
  }
  return Result(raw);
}

// Takes a single statement; DuckDB refuses to prepare a text with several.
PreparedStatement Connection::prepare(const std::string& sql) {
  duckdb_prepared_statement raw = nullptr;
  if (duckdb_prepare(raw_, sql.c_str(), &raw) == DuckDBError) {
    std::string message = text_or(duckdb_prepare_error(raw), "the statement could not be prepared");
    duckdb_destroy_prepare(&raw);
    throw Error(message);
  }
  return PreparedStatement(raw);
}

namespace {

// The statements of a text as the parser gives them; destroyed with the object.
struct Extracted {
  Extracted(duckdb_connection connection, const std::string& sql) {
    // A count of 0 means either a parse error, which has a message, or a text without statements,
    // which has none. The destructor does not run after a throw from here, so raw is destroyed
    // first.
    count = duckdb_extract_statements(connection, sql.c_str(), &raw);
    if (count > 0) return;
    const char* error = duckdb_extract_statements_error(raw);
    std::string message = error != nullptr ? std::string(error) : std::string();
    duckdb_destroy_extracted(&raw);
    if (!message.empty()) throw Error(message);  // nothing but white space or comments: none
  }
  ~Extracted() {
    if (raw != nullptr) duckdb_destroy_extracted(&raw);
  }
  Extracted(const Extracted&) = delete;
  Extracted& operator=(const Extracted&) = delete;

  duckdb_extracted_statements raw = nullptr;
  idx_t count = 0;
};

struct PreparedFree {
  // DuckDB wants the address of a handle, so the by-value parameter lends its own.
  void operator()(duckdb_prepared_statement statement) const { duckdb_destroy_prepare(&statement); }
};
using PreparedPtr = std::unique_ptr<std::remove_pointer_t<duckdb_prepared_statement>, PreparedFree>;

struct Planned {
  PreparedPtr prepared;  // null when the statement cannot be planned
  Statement statement;
};

// Plans statement `index` of the extracted ones.
Planned plan(duckdb_connection connection, const Extracted& extracted, idx_t index) {
  duckdb_prepared_statement raw = nullptr;
  const bool failed = duckdb_prepare_extracted_statement(connection, extracted.raw, index, &raw) == DuckDBError;
  // Ownership is taken before the failure check, since a failed preparation also leaves an object
  // to destroy. Its error text is copied before reset() frees it.
  Planned planned{PreparedPtr(raw), Statement{}};
  if (failed) {
    planned.statement = {StatementKind::unprepared, text_or(duckdb_prepare_error(raw), "the statement failed")};
    planned.prepared.reset();
    return planned;
  }
  switch (duckdb_prepared_statement_type(raw)) {
    case DUCKDB_STATEMENT_TYPE_SELECT: planned.statement.kind = StatementKind::select; break;
    case DUCKDB_STATEMENT_TYPE_CREATE: planned.statement.kind = StatementKind::create; break;
    default: planned.statement.kind = StatementKind::other; break;
  }
  return planned;
}

}  // namespace

std::size_t Connection::statement_count(const std::string& sql) { return Extracted(raw_, sql).count; }

// Plans the statements without running them. In "CREATE TABLE t AS SELECT 1; SELECT * FROM t" the
// second therefore comes back as unprepared, with its error, when there is no t yet;
// run_all_but_last handles such texts.
std::vector<Statement> Connection::statements_of(const std::string& sql) {
  const Extracted extracted(raw_, sql);
  std::vector<Statement> kinds;
  for (idx_t i = 0; i < extracted.count; ++i) kinds.push_back(plan(raw_, extracted, i).statement);
  return kinds;
}

// Plans each earlier statement just before running it, so that it can use a table made by the one
// before. Of three statements, 0 and 1 run, before_last is called, and 2 is planned but not run. A
// failure throws at once and undoes nothing that already ran. A text without statements returns
// before before_last is called.
Statement Connection::run_all_but_last(const std::string& sql, const std::function<void()>& before_last) {
  const Extracted extracted(raw_, sql);
  if (extracted.count == 0) return {StatementKind::other, "no statement"};
  for (idx_t i = 0; i + 1 < extracted.count; ++i) {
    const Planned planned = plan(raw_, extracted, i);
    if (!planned.prepared) throw Error(planned.statement.error);
    duckdb_result raw{};
    if (duckdb_execute_prepared(planned.prepared.get(), &raw) == DuckDBError) {
      std::string message = text_or(duckdb_result_error(&raw), "the statement failed");
      duckdb_destroy_result(&raw);
      throw Error(message);
    }
    duckdb_destroy_result(&raw);
  }
  // Stands between the last run and the last plan, so what it changes in the database is seen by
  // that plan.
  before_last();
  return plan(raw_, extracted, extracted.count - 1).statement;
}

// ---- Database ----

Database Database::open_in_memory(const std::vector<std::pair<std::string, std::string>>& options) {
  // A null path means a database in memory.
  return open_at(nullptr, options);
}

Database Database::open_file(const std::string& path, bool read_only) {
  // With both extension options off, DuckDB neither installs nor loads a known extension by itself
  // when a query would need one.
  return open_at(path.c_str(), {{"access_mode", read_only ? "READ_ONLY" : "READ_WRITE"},
                                {"autoinstall_known_extensions", "false"},
                                {"autoload_known_extensions", "false"}});
}

Database Database::open_at(const char* path, const std::vector<std::pair<std::string, std::string>>& options) {
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) == DuckDBError) throw Error("could not make a database configuration");
  for (const auto& [name, value] : options) {
    if (duckdb_set_config(config, name.c_str(), value.c_str()) == DuckDBError) {
      duckdb_destroy_config(&config);
      throw Error("unknown database option " + name);
    }
  }
  Database database;
  char* error = nullptr;
  duckdb_state state = duckdb_open_ext(path, &database.raw_, config, &error);
  // The configuration is needed just for opening, so it is freed before the outcome is checked.
  duckdb_destroy_config(&config);
  if (state == DuckDBError) {
    // DuckDB allocates the error text for the caller, so it is copied and then given back with
    // duckdb_free.
    std::string message = text_or(error, "could not open the database");
    if (error != nullptr) duckdb_free(error);
    database.raw_ = nullptr;
    throw Error(message);
  }
  return database;
}

Database::~Database() {
  if (raw_ != nullptr) duckdb_close(&raw_);
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (raw_ != nullptr) duckdb_close(&raw_);
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

}  // namespace vt::duck
