#pragma once
// The one interface every database driver of the connector implements: a connection opened
// with a time-out, streamed queries with their declared column types, transactions, prepared
// statements whose values are always bound, and the schema inspection that reads and writes
// need. A connection serves one thread and is closed when its owner lets it go.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/connectors/database_url.hpp"

namespace vt::dataprep::connectors {

// A result column: its name and the DuckDB type that holds the values its database declared
// for it (empty when the database declares none, as SQLite does for expressions).
struct ResultColumn {
  std::string name;
  std::string duck_type;
};

// A table column as the database describes it: its SQL type as text ("INTEGER",
// "VARCHAR(50)").
struct TableColumn {
  std::string name;
  std::string type;
};

// The rows of one statement, fetched from the server as they are read (a server-side or
// single-row cursor), never the whole result at once. Values are JSON: null, booleans,
// numbers and texts (dates and times as ISO text, everything else as its text form).
class RowStream {
 public:
  virtual ~RowStream() = default;
  virtual const std::vector<ResultColumn>& columns() const = 0;
  // The next row into `row` (resized to the column count); false when there are no more.
  virtual bool next(std::vector<Json>& row) = 0;
};

// A statement prepared once and run with values bound to its placeholders, in order.
class PreparedWrite {
 public:
  virtual ~PreparedWrite() = default;
  virtual void run(const std::vector<Json>& values) = 0;
};

enum class Access { read_only, read_write };

class DatabaseConnection {
 public:
  virtual ~DatabaseConnection() = default;
  virtual Dialect dialect() const = 0;

  // Transactions: `begin` with `read_only` makes the database refuse every write in it where
  // the dialect can. `rollback` never throws.
  virtual void begin(bool read_only) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // Runs one statement that carries no outside values (DDL, DELETE without a condition).
  virtual void execute(const std::string& sql) = 0;
  // Streams the rows of one statement; the stream must be read or dropped before the next call.
  virtual std::unique_ptr<RowStream> stream(const std::string& sql) = 0;
  // Prepares a statement whose values are placeholders in the dialect's form (see
  // placeholder() in database_dialect.hpp).
  virtual std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t parameters) = 0;
  // Inserts the rows into the quoted, schema-qualified table's quoted columns, values bound
  // or sent as data (a multi-row insert by default, COPY where the dialect has it).
  virtual void insert_rows(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<std::vector<Json>>& rows);
  // True when insert_rows sends every row in one statement, which is then a transaction of
  // its own (PostgreSQL's COPY): a batch of plain inserts needs no BEGIN and COMMIT around it.
  virtual bool inserts_in_one_statement() const { return false; }

  // Schema inspection; `schema` empty means the database's default schema.
  virtual std::vector<std::string> table_names(const std::string& schema, bool views) = 0;
  virtual std::vector<TableColumn> columns(const std::string& schema, const std::string& table) = 0;
  // The column sets of the primary key, the unique indexes and the unique constraints.
  virtual std::vector<std::vector<std::string>> unique_column_sets(const std::string& schema,
                                                                    const std::string& table) = 0;
  virtual bool table_exists(const std::string& schema, const std::string& table);
};

// Opens a connection for the URL's dialect (connect time-out 10 seconds where the driver has
// one). Throws StepError with the "not installed" sentence for a dialect without a driver in
// this build, and the driver's own error (DatabaseError) when the connection fails.
std::unique_ptr<DatabaseConnection> open_database(const DatabaseUrl& url, Access access);

// A value as the text a driver sends for it: booleans as "true" and "false", numbers in
// decimal, lists and objects as their JSON text (ASCII, ", " and ": "). Not for null.
std::string bound_text(const Json& value);

// Catalogue rows of (index or key name, column), ordered by name and position, as one column
// list per name.
std::vector<std::vector<std::string>> column_sets(const std::vector<std::vector<std::string>>& rows);

// A failure reported by a database or its client library, with the text it gave.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vt::dataprep::connectors
