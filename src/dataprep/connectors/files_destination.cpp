/*
 * Saves a DuckDB table as a CSV, NDJSON, JSON, Parquet or Excel file. write_from resolves the
 * target, locks it, writes the rows to a separate output file and moves that over the target.
 * Appending applies to CSV and NDJSON targets that already hold data: the new rows are written to
 * a second file and joined with a copy of the target. For CSV, the target's header is read first
 * so the columns can be put in its order.
 */
#include "dataprep/connectors/files_destination.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/text.hpp"
#include "dataprep/connectors/file_paths.hpp"
#include "dataprep/connectors/output_file.hpp"
#include "dataprep/connectors/xlsx_output.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace fs = std::filesystem;

namespace {

std::string setting_text(const Json& settings, const char* key) {
  if (!settings.is_object() || !settings.contains(key) || settings[key].is_null()) return {};
  return text_form(settings[key]);
}

// kind_of folds tsv into csv, so the file name is checked again here to choose the default
// delimiter.
bool ends_with_tsv(const fs::path& path) {
  const std::string name = text::ascii_lower(path.filename().string());
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".tsv") == 0;
}

// The error test comes last because file_size reports a failure by returning the largest possible
// value, which would pass as non-empty.
bool non_empty_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

// Drops a UTF-8 byte order mark and the "\r" of a Windows line end; either would become part of a
// column name and make the header comparison fail.
std::string first_line(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The fields of one CSV line; fields in double quotes may hold the delimiter and "" for ".
std::vector<std::string> split_fields(const std::string& line, const std::string& delimiter) {
  // Starts with one empty field, so an empty line gives one field, not none. With a comma as
  // delimiter, a,"b,""c""",d gives the three fields a, then b,"c", then d.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (!delimiter.empty() && line.compare(i, delimiter.size(), delimiter) == 0) {
      fields.emplace_back();
      // The loop's own ++i skips the delimiter's last character, so delimiters longer than one
      // character work too.
      i += delimiter.size() - 1;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> columns_of(duck::Connection& connection, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& row : connection.query("DESCRIBE " + q(table)).fetch_lists()) names.push_back(text_form(row.at(0)));
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The SELECT list that puts the table's columns in the order of the target's header.
std::string columns_in_header_order(duck::Connection& connection, const std::string& table, const fs::path& target,
                                    const std::string& delimiter) {
  const auto header = split_fields(first_line(target), delimiter);
  const auto columns = columns_of(connection, table);
  // Sorted copies compare the names regardless of order, repeated names included, while the
  // originals keep their order for the message and the SELECT list.
  auto sorted_header = header;
  auto sorted_columns = columns;
  std::sort(sorted_header.begin(), sorted_header.end());
  std::sort(sorted_columns.begin(), sorted_columns.end());
  if (sorted_header != sorted_columns) {
    throw StepError("The file " + target.filename().string() + " has the columns " + joined(header) +
                    ", but this step gives " + joined(columns) +
                    ". Make the columns match or save to a new file.");
  }
  std::string list;
  for (const auto& name : header) list += (list.empty() ? "" : ", ") + q(name);
  return list;
}

// Called after the output has replaced the target, so files_written() runs only for a finished
// write.
Json write_note(std::int64_t rows, const fs::path& target, const char* mode) {
  files_written();
  return Json{{"rows_written", rows}, {"path", target.string()}, {"mode", mode}};
}

}  // namespace

Json write_from(duck::Connection& connection, const std::string& table, const Json& settings) {
  const fs::path target = resolve(setting_text(settings, "path"), false);
  if (target.empty()) throw StepError("Pick where to save the file.");
  const Json format = settings.is_object() && settings.contains("format") ? settings["format"] : Json(nullptr);
  const std::string kind = kind_of(target, format);
  const std::string mode = text::ascii_lower(setting_text(settings, "mode"));
  const bool append = mode == "append";

  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // Taken before the target's header and size are read, so both belong to the section it guards.
  // Being declared before `output`, it is released after `output` is destroyed.
  const TargetLock lock(target);
  // Every write goes to a hidden file of its own beside the target, which replaces the target
  // in one step; an append copies the target there first. A failure at any point leaves the
  // target as it was. DuckDB writes into that file itself (no temporary file of its own), so
  // it keeps the target's mode.
  OutputFile output(target);
  const Json count = connection.query("SELECT count(*) FROM " + q(table)).first_value();
  const std::int64_t rows = count.is_number() ? count.get<std::int64_t>() : 0;
  const auto copy_to = [&](const std::string& select, const fs::path& file, const std::string& options) {
    connection.execute("COPY (" + select + ") TO " + lit(file.string()) + " (" + options + ", USE_TMP_FILE false)");
  };
  const std::string all = "SELECT * FROM " + q(table);
  const auto appended = [&](const std::string& select, const std::string& options) {
    // Holds only the new rows. copy_and_append then builds the old content plus these rows in
    // `output`, so the target is replaced once, by a complete file.
    const OutputFile added(target);
    copy_to(select, added.path(), options);
    copy_and_append(target, added.path(), output.path());
    output.move_over_target();
    return write_note(rows, target, "append");
  };

  if (kind == "csv") {
    std::string delimiter = setting_text(settings, "delimiter");
    if (delimiter.empty()) delimiter = ends_with_tsv(target) ? "\t" : ",";
    // A missing or empty target has no header to match, so it falls through to the full write, and
    // the note then says "replace".
    if (append && non_empty_file(target)) {
      const std::string columns = columns_in_header_order(connection, table, target, delimiter);
      // The header is already in the target; writing it again would put a row of column names
      // among the data.
      return appended("SELECT " + columns + " FROM " + q(table),
                      "FORMAT CSV, HEADER false, DELIMITER " + lit(delimiter));
    }
    copy_to(all, output.path(), "FORMAT CSV, HEADER true, DELIMITER " + lit(delimiter));
  } else if (kind == "ndjson") {
    if (append && non_empty_file(target)) return appended(all, "FORMAT JSON");
    copy_to(all, output.path(), "FORMAT JSON");
  } else if (kind == "json") {
    // One JSON array cannot be extended by adding lines at its end, so this kind is written whole
    // whatever the mode.
    copy_to(all, output.path(), "FORMAT JSON, ARRAY true");
  } else if (kind == "parquet") {
    copy_to(all, output.path(), "FORMAT PARQUET, COMPRESSION snappy");
  } else if (kind == "xlsx") {
    const std::string sheet = setting_text(settings, "sheet");
    write_xlsx(connection, table, output.path(), sheet.empty() ? "Data" : sheet);
  } else {
    fail_unknown_kind(kind);
  }
  output.move_over_target();
  return write_note(rows, target, "replace");
}

}  // namespace vt::dataprep::connectors
