// The DuckDB-file driver: a second DuckDB database beside the run's, opened read-only for reads,
// its results streamed a chunk at a time.
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

namespace {

// Nested values arrive as JSON and are kept as their JSON text.
std::string duck_type_of(const std::string& name) {
  // The whole name has to match, so "LIST" becomes VARCHAR while "DECIMAL(10,2)" passes through as
  // it is.
  for (const char* nested : {"LIST", "ARRAY", "STRUCT", "MAP"}) {
    if (name == nested) return "VARCHAR";
  }
  return name;
}

// Takes off one layer of the given quote and halves the doubled quotes inside: "a""b" in double
// quotes comes back as a"b. A name not wrapped at both ends is returned unchanged, so a bare name
// can be passed through with either quote character.
std::string unquoted(std::string name, char quote) {
  if (name.size() < 2 || name.front() != quote || name.back() != quote) return name;
  name = name.substr(1, name.size() - 2);
  const std::string doubled(2, quote);
  // The search resumes one place past the quote it kept, so four quotes in a row shrink to two and
  // not to one.
  for (auto at = name.find(doubled); at != std::string::npos; at = name.find(doubled, at + 1)) name.erase(at, 1);
  return name;
}

// Drops the outer brackets, then cuts at each comma and space. Empty text or "[]" gives no names.
std::vector<std::string> index_columns(std::string text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  std::vector<std::string> names;
  // The last piece has no separator after it, so its end is the text size; adding 2 then puts
  // start past the size and ends the loop.
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find(", ", start);
    if (end == std::string::npos) end = text.size();
    // Single quotes are the outer layer and must come off first: '"Name"' turns into "Name" in
    // double quotes, then into Name. A bare id passes through both calls untouched.
    names.push_back(unquoted(unquoted(text.substr(start, end - start), '\''), '"'));
    start = end + 2;
  }
  return names;
}

// Runs a call into the engine and turns duck::Error into DatabaseError, the type the connector's
// callers catch. The call's result is handed back as it is, and other exceptions pass through.
template <typename Call>
auto rethrow(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const duck::Error& error) {
    throw DatabaseError(error.what());
  }
}

// A forward-only reader over a streamed result. It holds one chunk at a time, so memory use
// follows the chunk size and not the size of the table.
class DuckRows : public RowStream {
 public:
  explicit DuckRows(duck::Result result) : result_(std::move(result)) {
    for (std::size_t c = 0; c < result_.column_count(); ++c) {
      columns_.push_back({result_.column_name(c), duck_type_of(result_.column_type_name(c))});
    }
  }
  const std::vector<ResultColumn>& columns() const override { return columns_; }
  bool next(std::vector<Json>& row) override {
    // chunk_ starts empty and at_ at 0, so the first call fetches at once. An empty chunk marks
    // the end of the result.
    while (at_ >= chunk_.size()) {
      // A streaming query can still fail while its rows are being fetched, so errors are
      // translated here as well as where the query starts.
      chunk_ = rethrow([&] { return result_.fetch_chunk(); });
      at_ = 0;
      if (chunk_.empty()) return false;
    }
    // The row is moved out of the chunk; at_ steps past it, so the emptied slot is not read again.
    row = std::move(chunk_[at_++]);
    return true;
  }

 private:
  duck::Result result_;
  std::vector<ResultColumn> columns_;
  std::vector<std::vector<Json>> chunk_;
  std::size_t at_ = 0;
};

// One prepared statement run many times. A run binds its values by position and then executes, so
// the list has to line up with the placeholders in the SQL.
class DuckWrite : public PreparedWrite {
 public:
  explicit DuckWrite(duck::PreparedStatement statement) : statement_(std::move(statement)) {}
  void run(const std::vector<Json>& values) override {
    rethrow([&] {
      // Parameters count from 1 and values from 0, hence i + 1 in the binds below.
      for (std::size_t i = 0; i < values.size(); ++i) {
        const Json& value = values[i];
        if (value.is_null()) {
          statement_.bind_null(i + 1);
        } else if (value.is_number_integer() && !value.is_number_unsigned()) {
          statement_.bind_int64(i + 1, value.get<std::int64_t>());
        } else if (value.is_number()) {
          statement_.bind_double(i + 1, value.get<double>());
        } else {
          // Strings land here, and so do booleans and nested values, which bound_text turns into
          // text.
          statement_.bind_text(i + 1, bound_text(value));
        }
      }
      statement_.execute();
      return 0;
    });
  }

 private:
  duck::PreparedStatement statement_;
};

class DuckFileConnection : public DatabaseConnection {
 public:
  // Opening happens in the initializer list, so it goes through rethrow there; a file that will
  // not open is reported as a DatabaseError.
  DuckFileConnection(const std::string& file, Access access)
      : database_(rethrow([&] { return duck::Database::open_file(file, access == Access::read_only); })),
        connection_(database_) {}

  Dialect dialect() const override { return Dialect::duckdb; }
  // The read-only flag is not needed here: the access mode was fixed when the file was opened.
  void begin(bool) override { execute("BEGIN TRANSACTION"); }
  void commit() override { execute("COMMIT"); }
  void rollback() override {
    try {
      // Calls the connection directly because execute() below would turn the error into a
      // DatabaseError, which this catch does not match.
      connection_.execute("ROLLBACK");
    } catch (const duck::Error&) {
      // No transaction was open.
    }
  }
  void execute(const std::string& sql) override { rethrow([&] { return connection_.query(sql); }); }
  // An error in starting the query comes out here; one that arises later comes out of
  // DuckRows::next.
  std::unique_ptr<RowStream> stream(const std::string& sql) override {
    return std::make_unique<DuckRows>(rethrow([&] { return connection_.query_streaming(sql); }));
  }
  std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t) override {
    return std::make_unique<DuckWrite>(rethrow([&] { return connection_.prepare(sql); }));
  }

  std::vector<std::string> table_names(const std::string& schema, bool views) override {
    // The NOT internal test leaves out the views DuckDB defines for itself.
    const std::string sql = views ? "SELECT view_name FROM duckdb_views() WHERE NOT internal AND " + in_schema()
                                  : "SELECT table_name FROM duckdb_tables() WHERE " + in_schema();
    std::vector<std::string> names;
    for (const auto& row : select(sql, {schema})) names.push_back(row.at(0).get<std::string>());
    return names;
  }

  std::vector<TableColumn> columns(const std::string& schema, const std::string& table) override {
    std::vector<TableColumn> out;
    // The placeholder inside in_schema() comes before the one for the table, so the values must be
    // given as schema, then table. Sorting by column_index keeps the table's own column order.
    for (const auto& row : select("SELECT column_name, data_type FROM duckdb_columns() WHERE " + in_schema() +
                                      " AND table_name = ? ORDER BY column_index",
                                  {schema, table})) {
      out.push_back({row.at(0).get<std::string>(), row.at(1).get<std::string>()});
    }
    return out;
  }

  // Gathers the sets from two places, since a key declared in the table is listed as a constraint
  // and one made by CREATE UNIQUE INDEX is listed as an index.
  std::vector<std::vector<std::string>> unique_column_sets(const std::string& schema, const std::string& table) override {
    std::vector<std::vector<std::string>> sets;
    for (const auto& row : select("SELECT constraint_column_names FROM duckdb_constraints() WHERE " + in_schema() +
                                      " AND table_name = ? AND constraint_type IN ('PRIMARY KEY', 'UNIQUE')",
                                  {schema, table})) {
      // The constraint's columns arrive as a JSON array and convert straight to a list of names,
      // with no text to split.
      sets.push_back(row.at(0).get<std::vector<std::string>>());
    }
    // A unique index lists its columns as the text of a list of expressions, such as
    // [id, '"Name"']: bare names, or quoted ones inside single quotes.
    for (const auto& row : select("SELECT expressions::VARCHAR FROM duckdb_indexes() WHERE " + in_schema() +
                                      " AND table_name = ? AND is_unique",
                                  {schema, table})) {
      sets.push_back(index_columns(row.at(0).is_string() ? row.at(0).get<std::string>() : ""));
    }
    return sets;
  }

 private:
  // An empty schema turns into NULL and then into the current schema; "sales" is used as given.
  // The database test keeps out other databases the connection can see, such as DuckDB's own
  // system one. The text holds one placeholder.
  static std::string in_schema() {
    return "database_name = current_database() AND schema_name = COALESCE(NULLIF(?, ''), current_schema())";
  }
  // Binds all values as text and loads the whole result into memory, which suits the small catalog
  // queries above; table data goes through stream().
  std::vector<std::vector<Json>> select(const std::string& sql, const std::vector<std::string>& values) {
    return rethrow([&] {
      auto statement = connection_.prepare(sql);
      for (std::size_t i = 0; i < values.size(); ++i) statement.bind_text(i + 1, values[i]);
      return statement.execute().fetch_lists();
    });
  }
  // Declared before connection_, which is built from it: members are built in this order and
  // destroyed in reverse.
  duck::Database database_;
  duck::Connection connection_;
};

}  // namespace

std::unique_ptr<DatabaseConnection> open_duckdb_file(const DatabaseUrl& url, Access access) {
  // The file check comes first, so what it refuses never reaches the engine.
  require_file(url.file, access);
  return std::make_unique<DuckFileConnection>(url.file.empty() ? ":memory:" : url.file, access);
}

}  // namespace vt::dataprep::connectors
