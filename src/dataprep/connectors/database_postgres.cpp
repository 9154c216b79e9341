// The PostgreSQL driver over libpq (PostgreSQL and Redshift): rows streamed in single-row mode,
// statements through the extended protocol (one statement per call, values bound as text
// parameters), inserts of many rows through COPY ... FROM STDIN.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_drivers.hpp"

namespace vt::dataprep::connectors {

namespace {

// Type ids of the catalogue (pg_type.oid), fixed across servers.
enum Oid : unsigned {
  bool_oid = 16,
  int8_oid = 20,
  int2_oid = 21,
  int4_oid = 23,
  oid_oid = 26,
  float4_oid = 700,
  float8_oid = 701,
  date_oid = 1082,
  time_oid = 1083,
  timestamp_oid = 1114,
  timestamptz_oid = 1184,
  numeric_oid = 1700,
  uuid_oid = 2950,
};

// Maps a type id to a DuckDB type; the modifier matters only for numeric. For numeric(10,2) it is
// 655366: less 4 that is 655362, whose upper part is 10 and lower 16 bits are 2, giving
// DECIMAL(10,2).
std::string duck_type_of(unsigned oid, int modifier) {
  switch (oid) {
    case bool_oid: return "BOOLEAN";
    case int2_oid: return "SMALLINT";
    case int4_oid: return "INTEGER";
    case int8_oid: return "BIGINT";
    case oid_oid: return "UBIGINT";
    case float4_oid: return "FLOAT";
    case float8_oid: return "DOUBLE";
    case date_oid: return "DATE";
    case time_oid: return "TIME";
    case timestamp_oid: return "TIMESTAMP";
    case timestamptz_oid: return "TIMESTAMPTZ";
    case uuid_oid: return "UUID";
    case numeric_oid: {
      // numeric(p, s) carries ((p << 16) | s) + 4; an unconstrained numeric holds any value.
      if (modifier < 4) return "DOUBLE";
      const int precision = ((modifier - 4) >> 16) & 0xffff;
      const int scale = (modifier - 4) & 0xffff;
      // DuckDB decimals stop at 38 digits and need a scale no larger than the precision.
      // PostgreSQL allows more, and such columns are read as DOUBLE.
      if (precision < 1 || precision > 38 || scale > precision) return "DOUBLE";
      return "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    }
    default: return "VARCHAR";  // text, json, arrays, intervals, bytea and the rest as their text
  }
}

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Prefers the server's primary message, without severity or context lines. A null result, or one
// that carries no such field, falls back on the connection's last error.
std::string result_error(PGconn* conn, const PGresult* result) {
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary != nullptr && *primary != '\0') return primary;
  return PQerrorMessage(conn);
}

// PGRES_COPY_IN counts as success because the server is then waiting for data. Callers that need
// one particular status test for it themselves.
bool is_success(const PGresult* result) {
  const auto status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE ||
         status == PGRES_COPY_IN;
}

// Takes ownership of the raw result at once, so it is freed when the check throws as well. A null
// result, which libpq returns when it could not run the command at all, is an error too.
Result checked(PGconn* conn, PGresult* raw) {
  Result result(raw);
  if (!result || !is_success(result.get())) throw DatabaseError(result_error(conn, result.get()));
  return result;
}

// Values as libpq text parameters; null stays a null pointer.
struct TextValues {
  explicit TextValues(const std::vector<Json>& values) {
    texts.reserve(values.size());
    for (const auto& value : values) texts.push_back(value.is_null() ? std::string() : bound_text(value));
    // Pointers are taken only after the last text is stored. Short strings keep their characters
    // inside the string object, so a vector that grew later would leave earlier pointers dangling.
    // For the same reason the object must stay in place until the libpq call returns.
    for (std::size_t i = 0; i < values.size(); ++i) pointers.push_back(values[i].is_null() ? nullptr : texts[i].c_str());
  }
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};

// libpq accepts no new command until PQgetResult has returned null, so whatever is left of the
// current one is read and dropped.
void drain(PGconn* conn) {
  while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
}

// Streams one query over the shared connection. The constructor must read the first result to
// learn the columns, so it keeps that result in pending_ and next() hands it out as the first row.
// Until done_ is set, the connection is busy with this query.
class PostgresRows : public RowStream {
 public:
  PostgresRows(PGconn* conn, const std::string& sql) : conn_(conn) {
    // Single-row mode can only be chosen directly after sending, before the first PQgetResult;
    // without it libpq would collect the whole result in memory.
    if (!PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(conn)) {
      throw DatabaseError(PQerrorMessage(conn));
    }
    // The first result describes the columns even when the query finds no rows; it is then an
    // empty PGRES_TUPLES_OK instead of a single row.
    pending_.reset(PQgetResult(conn));
    if (!pending_ || !is_success(pending_.get())) {
      // The message is copied before the result is freed, and the connection is drained before
      // throwing so that it can take another command.
      const std::string message = result_error(conn, pending_.get());
      pending_.reset();
      drain(conn);
      throw DatabaseError(message);
    }
    for (int c = 0; c < PQnfields(pending_.get()); ++c) {
      columns_.push_back({PQfname(pending_.get(), c), duck_type_of(PQftype(pending_.get(), c), PQfmod(pending_.get(), c))});
      oids_.push_back(PQftype(pending_.get(), c));
    }
  }
  ~PostgresRows() override {
    if (!done_) {
      // Stop the server sending the rest before the connection is used again.
      if (PGcancel* cancel = PQgetCancel(conn_)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
      }
      pending_.reset();
      // Cancelling is only a request: rows already sent and the server's closing answer still have
      // to be read off the connection.
      drain(conn_);
    }
  }
  const std::vector<ResultColumn>& columns() const override { return columns_; }

  bool next(std::vector<Json>& row) override {
    if (done_) return false;
    if (!pending_) pending_.reset(PQgetResult(conn_));
    // Moving leaves pending_ empty, so the following call fetches a new result.
    Result current = std::move(pending_);
    if (!current) {
      done_ = true;
      return false;
    }
    const auto status = PQresultStatus(current.get());
    // In single-row mode this status comes with zero rows and marks the end of the data, so there
    // is nothing to convert.
    if (status == PGRES_TUPLES_OK) {
      done_ = true;
      drain(conn_);
      return false;
    }
    // The query can still fail after rows have been delivered; the caller then gets the exception
    // after having used the earlier rows.
    if (status != PGRES_SINGLE_TUPLE) {
      const std::string message = result_error(conn_, current.get());
      done_ = true;
      drain(conn_);
      throw DatabaseError(message);
    }
    row.resize(columns_.size());
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) row[c] = value(current.get(), c);
    return true;
  }

 private:
  // Reads row 0 because a result holds a single row in this mode. Booleans arrive as "t" or "f",
  // and integers are parsed. Other types, numeric and floating point included, stay text for the
  // reader to convert by the type in columns().
  Json value(const PGresult* result, int c) const {
    if (PQgetisnull(result, 0, c)) return nullptr;
    const char* text = PQgetvalue(result, 0, c);
    switch (oids_[c]) {
      case bool_oid: return text[0] == 't';
      case int2_oid:
      case int4_oid:
      case int8_oid: return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
      default: return std::string(text, static_cast<std::size_t>(PQgetlength(result, 0, c)));
    }
  }
  PGconn* conn_;
  Result pending_;
  std::vector<ResultColumn> columns_;
  std::vector<unsigned> oids_;
  bool done_ = false;
};

// A statement prepared on the server under its own name and run with a new set of values each
// time. It keeps the raw connection, so it must be destroyed before the connection closes.
class PostgresWrite : public PreparedWrite {
 public:
  PostgresWrite(PGconn* conn, const std::string& sql, std::size_t parameters, int number)
      : conn_(conn), name_("vt_s" + std::to_string(number)) {
    // No parameter types are given, so the server infers them from the statement, and the text
    // values are converted to the types it finds.
    checked(conn, PQprepare(conn, name_.c_str(), sql.c_str(), static_cast<int>(parameters), nullptr));
  }
  ~PostgresWrite() override {
    // A failed transaction refuses the DEALLOCATE; the session's end frees the statement then.
    PQclear(PQexec(conn_, ("DEALLOCATE " + name_).c_str()));
  }
  void run(const std::vector<Json>& values) override {
    // Must stay a named local: the pointers passed to PQexecPrepared refer to its strings.
    const TextValues texts(values);
    checked(conn_, PQexecPrepared(conn_, name_.c_str(), static_cast<int>(values.size()), texts.pointers.data(), nullptr,
                                  nullptr, 0));
  }

 private:
  PGconn* conn_;
  std::string name_;
};

// One value in COPY's text format: backslash, tab, newline and carriage return escaped.
void append_copy_value(std::string& out, const Json& value) {
  if (value.is_null()) {
    // \N without further escaping is COPY's null. A text that happens to be \N has its backslash
    // doubled below and so stays a text.
    out += "\\N";
    return;
  }
  if (value.is_number_integer() || value.is_number_float()) {
    // 32 characters are enough: the shortest exact form of a double takes at most 24, and a 64-bit
    // integer at most 20.
    char digits[32];
    // to_chars ignores the locale and writes the shortest text that reads back as the same double,
    // so 0.1 is sent as 0.1.
    const auto end = value.is_number_float() ? std::to_chars(digits, digits + sizeof digits, value.get<double>()).ptr
                     : value.is_number_unsigned() ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr
                                                  : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
    out.append(digits, end);
    return;
  }
  // Strings are read in place without a copy; only booleans, arrays and objects are turned into
  // text first. A tab inside a value must be escaped, as a bare one would start the next column.
  const std::string text = value.is_string() ? std::string() : bound_text(value);
  for (char c : value.is_string() ? value.get_ref<const std::string&>() : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// Holds one libpq connection that streams, prepared writes and catalogue queries share. It handles
// one command at a time, so a stream must be finished or destroyed before the next command is
// sent, and before this object goes.
class PostgresConnection : public DatabaseConnection {
 public:
  PostgresConnection(const DatabaseUrl& url, Access access) {
    std::vector<std::pair<std::string, std::string>> options = {
        {"host", url.host.empty() ? "localhost" : url.host},
        {"port", std::to_string(url.port.value_or(5432))},
        {"dbname", url.database},
        {"user", url.user},
        {"connect_timeout", "10"},
        {"application_name", "Veltrada"},
        {"client_encoding", "UTF8"},
    };
    if (url.password) options.emplace_back("password", *url.password);
    for (const auto& [name, value] : url.params) options.emplace_back(name, value);  // later wins
    // These arrays point into the strings of options, which must not change from here until the
    // connection call returns.
    std::vector<const char*> keys, values;
    for (const auto& [name, value] : options) {
      // A part of the URL that was left empty is not passed, so libpq applies its own default for
      // it.
      if (value.empty() && name != "password") continue;
      keys.push_back(name.c_str());
      values.push_back(value.c_str());
    }
    // libpq finds the end of both arrays by a null keyword.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
      // A failed connection still returns an object, which holds the message and must be released
      // with PQfinish. It is null only when memory ran out.
      const std::string message = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw DatabaseError(message);
    }
    // Times arrive as UTC in ISO form; a reading session refuses writes even outside a
    // transaction.
    execute("SET TimeZone = 'UTC'");
    execute("SET DateStyle = 'ISO, YMD'");
    if (access == Access::read_only) execute("SET default_transaction_read_only = on");
  }
  ~PostgresConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::postgresql; }
  void begin(bool read_only) override { execute(read_only ? "BEGIN READ ONLY" : "BEGIN"); }
  void commit() override { execute("COMMIT"); }
  // Does nothing outside a transaction. The outcome of ROLLBACK is not checked, so a broken
  // connection does not throw from here.
  void rollback() override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  void execute(const std::string& sql) override {
    checked(conn_, PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  }
  std::unique_ptr<RowStream> stream(const std::string& sql) override {
    return std::make_unique<PostgresRows>(conn_, sql);
  }
  std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t parameters) override {
    // The counter only rises, so a new statement never takes the name of one still in use on this
    // session.
    return std::make_unique<PostgresWrite>(conn_, sql, parameters, ++statements_);
  }

  // Sends the rows through a single COPY instead of the batched inserts of the base class. The
  // table name goes into the statement unchanged, while the column names are quoted here.
  void insert_rows(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<std::vector<Json>>& rows) override {
    if (rows.empty() || columns.empty()) return;
    std::string sql = "COPY " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + quote_name(Dialect::postgresql, columns[i]);
    sql += ") FROM STDIN";
    Result started(PQexec(conn_, sql.c_str()));
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) throw DatabaseError(result_error(conn_, started.get()));
    std::string data;
    for (const auto& row : rows) {
      // Values must stand in the order of columns; the server rejects a line with too few or too
      // many.
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c) data += '\t';
        append_copy_value(data, row[c]);
      }
      data += '\n';
      // Data is sent once the buffer passes 1048576 bytes, and only after a complete row, which
      // keeps memory bounded for large inputs.
      if (data.size() > (1 << 20)) send_copy(data);
    }
    send_copy(data);
    if (PQputCopyEnd(conn_, nullptr) != 1) throw DatabaseError(PQerrorMessage(conn_));
    // The verdict on the rows arrives only now, after the end marker, including errors from values
    // in the first ones. The connection is drained before the check so that it is free again even
    // when this throws.
    Result finished(PQgetResult(conn_));
    drain(conn_);
    if (!finished || PQresultStatus(finished.get()) != PGRES_COMMAND_OK) {
      throw DatabaseError(result_error(conn_, finished.get()));
    }
  }

  // One COPY carries the rows, so a failure in one of them leaves none stored.
  bool inserts_in_one_statement() const override { return true; }

  // An empty schema becomes null through NULLIF and so means the current schema. Views include
  // materialized ones; tables include partitioned and foreign ones.
  std::vector<std::string> table_names(const std::string& schema, bool views) override {
    return first_column(select(
        "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = COALESCE(NULLIF($1, ''), current_schema()) AND c.relkind = ANY($2::char[])",
        {schema, views ? "{v,m}" : "{r,p,f}"}));
  }

  // Positive attnum values leave out system columns, and the attisdropped test is needed because
  // dropped columns stay in the catalogue. The type comes with its length or precision, for
  // example NUMERIC(10,2).
  std::vector<TableColumn> columns(const std::string& schema, const std::string& table) override {
    std::vector<TableColumn> out;
    for (const auto& row : select("SELECT a.attname, upper(format_type(a.atttypid, a.atttypmod)) FROM pg_attribute a "
                                  "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "WHERE n.nspname = COALESCE(NULLIF($1, ''), current_schema()) AND c.relname = $2 "
                                  "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                                  {schema, table})) {
      out.push_back({row.at(0), row.at(1)});
    }
    return out;
  }

  // The ORDER BY matters: column_sets() starts a new set whenever the index id changes, and the
  // position keeps the columns in key order.
  std::vector<std::vector<std::string>> unique_column_sets(const std::string& schema, const std::string& table) override {
    // Primary keys and unique constraints are backed by unique indexes; partial and expression
    // indexes cannot serve an upsert and are left out.
    return column_sets(select("SELECT i.indexrelid::text, a.attname FROM pg_index i "
                                  "JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, position) ON true "
                                  "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
                                  "WHERE n.nspname = COALESCE(NULLIF($1, ''), current_schema()) AND c.relname = $2 "
                                  "AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL "
                                  "ORDER BY i.indexrelid, k.position",
                                  {schema, table}));
  }

 private:
  // Clears the buffer after sending so that the caller can go on filling it. An empty buffer is
  // skipped, as happens when the last row has just been flushed.
  void send_copy(std::string& data) {
    if (data.empty()) return;
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) throw DatabaseError(PQerrorMessage(conn_));
    data.clear();
  }

  // Runs a catalogue query with text parameters and copies the result, so nothing points into the
  // libpq result once it is freed. A null field would come back as an empty string.
  std::vector<std::vector<std::string>> select(const std::string& sql, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    for (const auto& value : values) pointers.push_back(value.c_str());
    Result result = checked(conn_, PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                pointers.data(), nullptr, nullptr, 0));
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < PQnfields(result.get()); ++c) row.emplace_back(PQgetvalue(result.get(), r, c));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static std::vector<std::string> first_column(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.at(0));
    return out;
  }

  PGconn* conn_ = nullptr;
  int statements_ = 0;
};

}  // namespace

std::unique_ptr<DatabaseConnection> open_postgres(const DatabaseUrl& url, Access access) {
  return std::make_unique<PostgresConnection>(url, access);
}

}  // namespace vt::dataprep::connectors
