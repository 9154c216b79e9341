/*
 * Saves the rows of one DuckDB table into a database table. write_database fills in the saved
 * connection, hands MongoDB URLs to write_mongo, and otherwise reads the options, opens the
 * connection and calls write_into, whose Writer does the work. Writer checks the keys, creates or
 * inspects the target and puts its statements into a WritePlan, then streams rows into batch_,
 * which flush sends and empties. A failed batch is rolled back and either ends the write or, when
 * bad rows are skipped, is sent again one row at a time.
 */
#include "dataprep/connectors/database_write.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_driver.hpp"
#include "dataprep/connectors/database_errors.hpp"
#include "dataprep/connectors/database_mongo.hpp"
#include "dataprep/connectors/database_saved.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

constexpr std::size_t kRejectedRowsKept = 20;

// A missing or null setting gives an empty text, so callers need to test only for empty.
std::string trimmed(const Json& settings, const char* key) {
  const auto found = settings.find(key);
  return found == settings.end() || found->is_null() ? "" : vt::text::trim(text_form(*found));
}

bool is_member(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Both lists are taken by value so they can be sorted: keys region, id match an index on id,
// region. An index on id alone, or on id, region and year, does not match.
bool covers_exactly(std::vector<std::string> set, std::vector<std::string> keys) {
  std::sort(set.begin(), set.end());
  std::sort(keys.begin(), keys.end());
  return set == keys;
}

// Decides whether the target can detect a repeated key by itself. A false answer is harmless to
// the result: prepare_upsert then tries to create the index and falls back to deleting first.
bool has_unique(DatabaseConnection& database, const WriteSettings& settings) {
  try {
    for (const auto& set : database.unique_column_sets(settings.schema, settings.table)) {
      if (covers_exactly(set, settings.keys)) return true;
    }
  } catch (const DatabaseError&) {
    // An inspection that fails counts as no covering index.
  }
  return false;
}

// What one row or batch runs, chosen once for the write.
struct WritePlan {
  std::string target;                     // quoted, schema-qualified
  // The SELECT in Writer::write lists its columns in this same order, so value i of a row belongs
  // to names[i].
  std::vector<std::string> names;         // the kept columns
  std::unique_ptr<PreparedWrite> upsert;  // none in the delete-first form
  std::unique_ptr<PreparedWrite> remove;  // the keyed delete (set for every upsert)
  std::unique_ptr<PreparedWrite> insert;  // the one-row insert after it
  std::vector<std::size_t> key_positions;  // of the keys among `names`
  std::vector<std::size_t> delete_values;  // positions into the key values
};

bool has_null_key(const WritePlan& plan, const std::vector<Json>& row) {
  return std::any_of(plan.key_positions.begin(), plan.key_positions.end(),
                     [&row](std::size_t position) { return row[position].is_null(); });
}

// Upserts go one row at a time, in input order, so a key repeated in a batch ends with its
// last row. A null key never conflicts with an index, so such a row (and every row in the
// delete-first form) deletes its key's rows, nulls matching nulls, before it is inserted.
void write_rows(DatabaseConnection& database, WritePlan& plan, const std::vector<std::vector<Json>>& rows) {
  // Only prepare_upsert sets `remove`, so without it this is an append or a replace and the whole
  // batch goes out in one call.
  if (!plan.remove) {
    database.insert_rows(plan.target, plan.names, rows);
    return;
  }
  std::vector<Json> keys;
  for (const auto& row : rows) {
    if (plan.upsert && !has_null_key(plan, row)) {
      plan.upsert->run(row);
      continue;
    }
    keys.clear();
    // With names id, name, region and keys region, id, key_positions is 2, 0. A delete_values of
    // 0, 0, 1 would then bind region, region, id, so the statement may use one key value several
    // times.
    for (const auto position : plan.delete_values) keys.push_back(row[plan.key_positions[position]]);
    plan.remove->run(keys);
    plan.insert->run(row);
  }
}

std::string failure(const WriteSettings& settings, const std::string& reason) {
  return "Writing to " + settings.table + " failed: " + reason;
}

// Runs one write. It holds references to both connections and the settings, which must outlive it,
// and its counters and batch build up as it goes, so each write needs a new Writer.
class Writer {
 public:
  Writer(duck::Connection& connection, DatabaseConnection& database, const WriteSettings& settings)
      : connection_(connection), database_(database), settings_(settings) {}

  Json write(const std::string& input) {
    const Dialect dialect = database_.dialect();
    const bool upsert = settings_.mode == "upsert";
    const bool replace = settings_.mode == "replace";
    std::vector<ColumnSpec> columns;
    for (const auto& [name, type] : columns_of(connection_, input)) {
      // A column left out here is neither created in a new target nor selected from the input.
      if (name != kPlaceholderColumn) columns.push_back({name, type});
    }
    std::vector<std::string> input_names;
    for (const auto& column : columns) input_names.push_back(column.name);
    // Runs in every mode, so an append with a misspelled key also stops here, before the target is
    // touched.
    check_keys(input_names, "this step's columns");

    WritePlan plan;
    plan.target = qualified_name(dialect, settings_.schema, settings_.table);
    const bool existed = database_.table_exists(settings_.schema, settings_.table);
    if (!existed) {
      database_.execute(create_table_sql(dialect, settings_.schema, settings_.table, columns, settings_.keys, upsert));
      plan.names = input_names;
    } else {
      std::vector<std::string> target_names;
      for (const auto& column : database_.columns(settings_.schema, settings_.table)) target_names.push_back(column.name);
      // Keeps the input's column order and drops, without an error, the columns the target lacks.
      // Names must match in letter case too.
      for (const auto& name : input_names) {
        if (is_member(target_names, name)) plan.names.push_back(name);
      }
      if (plan.names.empty()) {
        throw StepError("None of this step's columns is a column of " + settings_.table + ". Check the names and their letter case.");
      }
      // A key may be in the input and still have been dropped above. After this check every key is
      // in plan.names, which prepare_upsert relies on when it looks up positions.
      check_keys(plan.names, "the columns of " + settings_.table);
    }
    // Needs the table to exist and plan.names to be final. Upsert and replace exclude each other,
    // so the transaction that prepare_upsert may open never falls inside the one begun below.
    if (upsert) prepare_upsert(plan, existed);

    // A replace that may not leave the target half written deletes and writes in one
    // transaction; a failure rolls both back.
    const bool one_transaction = replace && !settings_.skip_bad_rows;
    if (one_transaction) database_.begin(false);
    // A table created just now has no old rows to delete. When bad rows are skipped, the delete is
    // committed by itself first, because a later rollback of a failed batch would otherwise bring
    // the old rows back.
    if (replace && existed) {
      if (!one_transaction) database_.begin(false);
      database_.execute("DELETE FROM " + plan.target);
      if (!one_transaction) database_.commit();
    }
    std::string select;
    for (const auto& name : plan.names) select += (select.empty() ? "" : ", ") + q(name);
    auto result = connection_.query_streaming("SELECT " + select + " FROM " + q(input));
    for (auto chunk = result.fetch_chunk(); !chunk.empty(); chunk = result.fetch_chunk()) {
      for (auto& row : chunk) {
        for (auto& value : row) {
          // Only lists, objects and NaN need changing, so other values stay in place without a
          // call to out_cell.
          if (value.is_structured() || (value.is_number_float() && std::isnan(value.get<double>()))) value = out_cell(value);
        }
        batch_.push_back(std::move(row));
        if (batch_.size() >= settings_.batch_size) flush(plan, one_transaction);
      }
    }
    // Sends the last, partly filled batch: 2500 rows with a batch size of 1000 give two flushes in
    // the loop and one of 500 here. It must come before the commit, or those rows would fall
    // outside the transaction.
    flush(plan, one_transaction);
    if (one_transaction) database_.commit();

    Json note = {{"rows_written", written_}, {"table", settings_.table}, {"mode", settings_.mode}};
    if (rejected_ > 0) {
      note["rejected"] = rejected_;
      note["rejected_rows"] = rejected_rows_;
    }
    return note;
  }

 private:
  void check_keys(const std::vector<std::string>& names, const std::string& where) const {
    for (const auto& key : settings_.keys) {
      if (!is_member(names, key)) {
        throw StepError("The key column " + key + " is not among " + where + ". Check its name and letter case.");
      }
    }
  }

  // Prepares the statements for an upsert and chooses between the dialect's own upsert and the
  // delete-first form. It throws before changing indexes when upsert_sql has no statement for the
  // dialect.
  void prepare_upsert(WritePlan& plan, bool existed) {
    const Dialect dialect = database_.dialect();
    const auto statement = upsert_sql(dialect, plan.target, plan.names, settings_.keys);
    if (!statement) {
      throw StepError("Upsert is not supported for " + dialect_name(dialect) + " yet. Use append or replace.");
    }
    bool delete_first = false;
    // Only an existing table is inspected; a new one was created with the keys passed to
    // create_table_sql. When the condition is false, delete_first stays false and the dialect's
    // upsert is used.
    if (existed && dialect != Dialect::mssql && !has_unique(database_, settings_)) {
      try {
        database_.begin(false);
        database_.execute(unique_index_sql(dialect, settings_.schema, settings_.table, settings_.keys));
        database_.commit();
      } catch (const DatabaseError&) {
        // Rows that already repeat a key, or a key type that cannot be indexed: each row then
        // deletes its key's rows before it is inserted.
        database_.rollback();
        delete_first = true;
      }
    }
    for (const auto& key : settings_.keys) {
      // The subtraction gives a valid index because check_keys has already found every key in
      // plan.names.
      plan.key_positions.push_back(std::find(plan.names.begin(), plan.names.end(), key) - plan.names.begin());
    }
    auto [sql, values] = delete_keys_sql(dialect, plan.target, settings_.keys);
    plan.delete_values = values;
    // Both are prepared even when the dialect's upsert is used, since write_rows needs them for
    // rows with a null key.
    plan.remove = database_.prepare(sql, values.size());
    plan.insert = database_.prepare(insert_sql(dialect, plan.target, plan.names), plan.names.size());
    if (!delete_first) plan.upsert = database_.prepare(*statement, plan.names.size());
  }

  // Sends batch_ and empties it. Rows count as written only after their commit, or after the
  // insert when no transaction is opened here, so a failed batch adds nothing to written_.
  void flush(WritePlan& plan, bool one_transaction) {
    if (batch_.empty()) return;
    // A transaction is opened here unless an outer one already covers the whole replace, or the
    // rows are plain inserts that the driver reports sending in one statement. Upserts outside an
    // outer transaction get one, as they take several statements.
    const bool own_transaction = !one_transaction && !(plan.remove == nullptr && database_.inserts_in_one_statement());
    try {
      if (own_transaction) database_.begin(false);
      write_rows(database_, plan, batch_);
      if (own_transaction) database_.commit();
      written_ += batch_.size();
    } catch (const DatabaseError& error) {
      // In a one-transaction replace this also undoes the DELETE and all earlier batches. That
      // mode excludes skip_bad_rows, so the row-by-row retry below never runs after such a
      // rollback.
      database_.rollback();
      if (!settings_.skip_bad_rows) throw StepError(failure(settings_, plain_error(error.what())));
      retry_row_by_row(plan);
    }
    batch_.clear();
  }

  // Gives every row its own transaction, so a bad row is undone alone and the good ones before it
  // stay. It relies on flush having rolled back the failed batch; otherwise rows could be written
  // twice.
  void retry_row_by_row(WritePlan& plan) {
    for (const auto& row : batch_) {
      try {
        database_.begin(false);
        write_rows(database_, plan, {row});
        database_.commit();
        ++written_;
      } catch (const DatabaseError& error) {
        database_.rollback();
        ++rejected_;
        // Limits the size of the note, not the count: 50 bad rows give a `rejected` of 50 and 20
        // entries in `rejected_rows`.
        if (rejected_rows_.size() < kRejectedRowsKept) {
          Json shown = Json::object();
          for (std::size_t c = 0; c < plan.names.size(); ++c) shown[plan.names[c]] = row[c];
          rejected_rows_.push_back(Json{{"row", shown}, {"reason", plain_error(error.what())}});
        }
      }
    }
  }

  duck::Connection& connection_;
  DatabaseConnection& database_;
  const WriteSettings& settings_;
  std::vector<std::vector<Json>> batch_;
  std::size_t written_ = 0;
  std::size_t rejected_ = 0;
  Json rejected_rows_ = Json::array();
};

}  // namespace

WriteSettings write_settings(const Json& settings) {
  WriteSettings out;
  out.table = trimmed(settings, "table");
  out.schema = trimmed(settings, "schema");
  std::string mode = trimmed(settings, "mode");
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes. The mode is not checked against a list;
  // Writer treats anything but upsert and replace as an append.
  for (auto& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!mode.empty()) out.mode = mode;
  const auto keys = settings.find("keys");
  if (keys != settings.end() && keys->is_array()) {
    for (const auto& key : *keys) {
      const std::string name = key.is_null() ? "" : vt::text::trim(text_form(key));
      if (!name.empty()) out.keys.push_back(name);
    }
  } else if (keys != settings.end() && keys->is_string()) {
    // A single key, or several separated by commas, as a form's text box gives them.
    std::string text = keys->get<std::string>();
    // Without a further comma, find gives npos and min turns it into the text's length, so the
    // last name is taken and the loop ends. "id, ,region" gives id and region.
    for (std::size_t start = 0; start <= text.size();) {
      const auto comma = std::min(text.find(',', start), text.size());
      const std::string name = vt::text::trim(text.substr(start, comma - start));
      if (!name.empty()) out.keys.push_back(name);
      start = comma + 1;
    }
  }
  const std::string size = trimmed(settings, "batch_size");
  char* end = nullptr;
  const double number = size.empty() ? 0 : std::strtod(size.c_str(), &end);
  // The whole text must be a number: "500" and "1e3" are taken, while "10 rows", "2.5", "0" and
  // "inf" keep the default. The size is therefore at least 1, and the upper bound keeps the
  // conversion to size_t in range.
  if (!size.empty() && end != nullptr && *end == '\0' && number >= 1 && std::floor(number) == number && number < 1e9) {
    out.batch_size = static_cast<std::size_t>(number);
  }
  std::string on_error = trimmed(settings, "on_error");
  for (auto& c : on_error) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.skip_bad_rows = on_error == "skip";
  return out;
}

// A NaN is sent as null.
Json out_cell(const Json& value) {
  if (value.is_object() || value.is_array()) return json_io::encode_answer(value);
  if (value.is_number_float() && std::isnan(value.get<double>())) return nullptr;
  return value;
}

Json write_into(DatabaseConnection& database, duck::Connection& connection, const std::string& table,
                const WriteSettings& settings) {
  Writer writer(connection, database, settings);
  return writer.write(table);
}

Json write_database(duck::Connection& connection, const std::string& table, const Json& step_settings,
                    const std::filesystem::path&) {
  const Json settings = with_saved_connection(step_settings);
  const std::string url = connection_url(settings);
  // Branches off before the checks below, so those do not apply to MongoDB targets.
  if (is_mongo(url)) return write_mongo(connection, table, settings, url);
  const WriteSettings options = write_settings(settings);
  if (options.table.empty()) throw StepError("Pick the table to write to.");
  if (options.mode == "upsert" && options.keys.empty()) {
    throw StepError("Upsert needs the key column(s) that identify a row.");
  }
  const DatabaseUrl parsed = parse_database_url(url);
  // Declared outside the try so the handlers can roll back. It is still null when open_database
  // itself throws.
  std::unique_ptr<DatabaseConnection> database;
  try {
    database = open_database(parsed, Access::read_write);
    return write_into(*database, connection, table, options);
  } catch (const DatabaseError& error) {
    if (database) database->rollback();
    throw StepError(failure(options, plain_error(error.what())));
  } catch (const duck::Error& error) {
    // Reading the input can fail midway, with a replace's transaction still open. StepErrors from
    // Writer are not caught here and keep their own wording.
    if (database) database->rollback();
    throw StepError(failure(options, plain_error(error.what())));
  }
}

}  // namespace vt::dataprep::connectors
