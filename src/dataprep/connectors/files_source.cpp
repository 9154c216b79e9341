/*
 * Loads one data file into a DuckDB table, choosing the route by the file's kind. CSV, NDJSON,
 * Parquet and a JSON file that begins with an array are read by DuckDB itself. Other JSON
 * documents and workbook sheets first become a JSON list, which load_records writes to a temporary
 * NDJSON file for DuckDB to read. Each route ends in CREATE OR REPLACE TABLE, so an earlier table
 * of that name is lost. The row cap is a LIMIT clause on the direct routes and is dealt with
 * before load_records on the others.
 */
#include "dataprep/connectors/files_source.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/files.hpp"
#include "common/json_io.hpp"
#include "common/temporary_name.hpp"
#include "common/text.hpp"
#include "dataprep/connectors/file_paths.hpp"
#include "dataprep/connectors/xlsx_records.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Tests whether a cap is set, not how large it is: a cap of 0 gives " LIMIT 0", an unset one gives
// no clause.
std::string limit_clause(RowCap cap) { return cap ? " LIMIT " + std::to_string(*cap) : std::string(); }

// Null and empty text both count as not set, so a blank setting leaves the default in force.
bool given(const Json& settings, const char* key) {
  return settings.is_object() && settings.contains(key) && !settings[key].is_null() &&
         !text_form(settings[key]).empty();
}

// "in/sales.csv/" gives "sales.csv"; the error message in read_into uses it to leave the folders
// out.
std::string last_component(const std::string& path) {
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Gives at most `bytes` bytes: a shorter file gives what it has, and one that cannot be opened
// gives "", since gcount() is then 0.
std::string read_head(const fs::path& path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

std::string read_whole(const fs::path& path) {
  auto text = files::read_file_if_readable(path);
  if (!text) throw std::runtime_error("cannot open " + path.string());
  return std::move(*text);
}

// A leading byte-order mark says nothing about the content: JSON readers would take it as a
// character.
std::string_view without_bom(std::string_view text) {
  // substr stops at the end of the text, so one shorter than the mark simply compares unequal.
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

bool starts_as_array(std::string_view head) {
  head = without_bom(head);
  return text::trim_view(head).starts_with('[');
}

void read_csv(duck::Connection& connection, const std::string& table, const fs::path& path, const Json& settings,
              RowCap cap) {
  // Lenient on purpose of loading what it can: rows DuckDB cannot parse are skipped, and rows with
  // too few fields are filled up with NULL.
  std::string options = "header=true, ignore_errors=true, null_padding=true";
  if (given(settings, "delimiter")) options += ", delim=" + lit(text_form(settings["delimiter"]));
  if (given(settings, "skip")) {
    // Text that does not start with a number makes stoll throw, which ends the read before the
    // table is touched.
    const long long skip = std::stoll(text_form(settings["skip"]));
    if (skip != 0) options += ", skip=" + std::to_string(skip);
  }
  connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_csv(" + lit(path.string()) + ", " +
                     options + ")" + limit_clause(cap));
}

void read_json_file(duck::Connection& connection, const std::string& table, const fs::path& path,
                    const Json& settings, RowCap cap) {
  const bool by_path = given(settings, "records_path");
  // 64 bytes are enough to see the opening bracket. An array behind more white space than that is
  // not recognised here and takes the whole-document route below.
  const std::string head = read_head(path, 64);
  // DuckDB reads an array file straight from disk, but not past a byte-order mark.
  if (starts_as_array(head) && !by_path && without_bom(head).size() == head.size()) {
    // sample_size=-1 infers the column types from all rows, so a late value cannot contradict a
    // type guessed from the first ones. The object limit is 256 MiB (256 * 1024 * 1024).
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_json(" + lit(path.string()) +
                       ", format='array', union_by_name=true, sample_size=-1, maximum_object_size=268435456)" +
                       limit_clause(cap));
    return;
  }
  const std::string text = read_whole(path);
  Json document = json_io::parse_or_throw(without_bom(text));
  Json records = records_of(document, by_path ? settings["records_path"] : Json(nullptr));
  // The cap counts list elements, before load_records drops those that are not objects: with a cap
  // of 2, [1, {"a":1}, {"a":2}] loads one row.
  if (cap && records.size() > *cap) records.erase(records.begin() + static_cast<std::ptrdiff_t>(*cap), records.end());
  load_records(connection, table, records);
}

// "vt-<pid>-<n>.ndjson" in the system's temporary folder: the records on their way into the
// database.
constexpr temporary_name::Spelling kLoadFile{
    .hidden = false, .before_pid = "-", .before_count = "-", .suffix = ".ndjson"};

}  // namespace

Json records_of(const Json& document, const Json& records_path) {
  const Json* current = &document;
  // Static so that `current` can point at it after a missing key. Null is neither a list nor an
  // object, so the remaining keys change nothing and the result is an empty list.
  static const Json null_value = nullptr;
  if (!records_path.is_null() && !text_form(records_path).empty()) {
    const std::string path = text_form(records_path);
    std::size_t start = 0;
    while (start <= path.size()) {
      const auto dot = path.find('.', start);
      const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // A key met while `current` is not an object is passed over: "data.items" on {"data": [..]}
      // still gives the list under "data".
      if (current->is_object()) {
        const auto found = current->find(key);
        current = found == current->end() ? &null_value : &*found;
      }
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  if (current->is_array()) return *current;
  if (current->is_object()) {
    for (const auto& [key, value] : current->items()) {
      // Only the first element is looked at, so a list that starts with an object is returned with
      // whatever else it holds.
      if (value.is_array() && !value.empty() && value.front().is_object()) return value;
    }
    return Json::array({*current});
  }
  return Json::array();
}

void load_records(duck::Connection& connection, const std::string& table, const Json& records) {
  std::string lines;
  bool any = false;
  for (const auto& record : records) {
    if (!record.is_object()) continue;
    // Indent -1 keeps a record on one line, and line breaks inside strings come out escaped, so
    // one line is one record. Invalid UTF-8 is replaced, where the default handler would throw.
    lines += record.dump(-1, ' ', false, Json::error_handler_t::replace);
    lines += '\n';
    any = true;
  }
  if (!any) {
    // A table needs at least one column, so an empty result gets a placeholder column and no rows.
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT 1 AS __vt_empty WHERE false");
    return;
  }
  const fs::path file = temporary_name::beside(fs::temp_directory_path() / "vt", kLoadFile);
  // Deletes the file on every way out, a failed write or query included. The error_code overload
  // keeps the destructor from throwing.
  struct Remove {
    fs::path file;
    ~Remove() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } remove{file};
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    // Flushing here makes a full disk show up as an error before DuckDB reads a cut-off file. The
    // enclosing block then closes the stream ahead of the query.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  }
  // CREATE TABLE AS copies the rows into the database, so the file may be removed once this
  // returns.
  connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_json(" + lit(file.string()) +
                     ", format='newline_delimited', union_by_name=true, sample_size=-1)");
}

void read_into(duck::Connection& connection, const std::string& table, const std::string& path, const Json& settings,
               RowCap cap) {
  const fs::path file = resolve(path, true);
  std::error_code error;
  // With the error_code overload, a path whose status cannot be read is reported as not found too.
  if (!fs::is_regular_file(file, error)) {
    throw StepError("The file was not found: " + last_component(path) + ". Pick it again from My data.");
  }
  const Json format = settings.is_object() && settings.contains("format") ? settings["format"] : Json(nullptr);
  const std::string kind = kind_of(file, format);
  if (kind == "csv") {
    read_csv(connection, table, file, settings, cap);
  } else if (kind == "ndjson") {
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_json(" + lit(file.string()) +
                       ", format='newline_delimited', union_by_name=true, sample_size=-1)" + limit_clause(cap));
  } else if (kind == "json") {
    read_json_file(connection, table, file, settings, cap);
  } else if (kind == "parquet") {
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_parquet(" +
                       lit(file.string()) + ")" + limit_clause(cap));
  } else if (kind == "xlsx") {
    const Json sheet = settings.is_object() && settings.contains("sheet") ? settings["sheet"] : Json(nullptr);
    // The cap goes to sheet_records because load_records takes every object it is given.
    load_records(connection, table, sheet_records(file, sheet.is_null() ? std::string() : text_form(sheet), cap));
  } else {
    fail_unknown_kind(kind);
  }
}

}  // namespace vt::dataprep::connectors
