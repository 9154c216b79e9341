/*
 * Turns a database table into a one-sheet Excel workbook through libxlsxwriter. The column types
 * are read first, since they decide which columns hold dates and which are fetched as one JSON
 * text, and the table's size is checked before a workbook is made. Then the header and the rows go
 * out batch by batch, top to bottom, and a value's JSON type picks the kind of cell it gets.
 * Closing the workbook is what writes the finished file, so the result of that call tells whether
 * the write succeeded.
 */
#include "dataprep/connectors/xlsx_output.hpp"

#include <xlsxwriter.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/json_io.hpp"
#include "common/utf8.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// The row limit counts the header too: 1048575 table rows still fit, 1048576 do not.
constexpr std::size_t kSheetRows = 1048576;
constexpr std::size_t kSheetColumns = 16384;
constexpr std::size_t kSheetNameChars = 31;
constexpr std::size_t kCellChars = 32767;

enum class Moment { none, date, timestamp };

// Reads a date or timestamp text; nullopt makes the caller write the text as it is. For
// "2024-03-05 14:30:15.25" the first scan leaves used at 10, the character there is the separator,
// and the time is scanned from position 11.
std::optional<lxw_datetime> parse_moment(const std::string& text) {
  lxw_datetime moment{};
  int used = 0;
  // %n stores how many characters were read and is not counted in sscanf's result, so a full date
  // gives 3.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &moment.year, &moment.month, &moment.day, &used) != 3) {
    return std::nullopt;
  }
  if (text.size() > static_cast<std::size_t>(used)) {
    double seconds = 0;
    const char separator = text[static_cast<std::size_t>(used)];
    if ((separator != 'T' && separator != ' ') ||
        std::sscanf(text.c_str() + used + 1, "%2d:%2d:%lf", &moment.hour, &moment.min, &seconds) != 3) {
      return std::nullopt;
    }
    moment.sec = seconds;
  }
  // Excel's dates begin in 1900.
  if (moment.year < 1900 || moment.year > 9999) return std::nullopt;
  return moment;
}

// The prefix test also takes in longer type names such as TIMESTAMP_NS.
Moment moment_of(const std::string& type) {
  if (type == "DATE") return Moment::date;
  if (type.rfind("TIMESTAMP", 0) == 0 || type == "DATETIME") return Moment::timestamp;
  return Moment::none;
}

// Frees the workbook when an exception leaves write_xlsx, since closing is also what frees it in
// libxlsxwriter. The normal path releases the pointer first and checks the result of closing
// itself.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const {
    if (workbook != nullptr) workbook_close(workbook);
  }
};

// libxlsxwriter refuses a string over Excel's 32767 characters, which would leave the cell empty,
// so longer text is cut.
void write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text) {
  worksheet_write_string(sheet, row, column, utf8::first_chars(text, kCellChars).c_str(), nullptr);
}

// The value a JSON text holds (the text itself when it holds none).
Json json_value(const Json& text) {
  if (!text.is_string()) return text;
  auto value = json_io::parse(text.get<std::string>());
  return value ? std::move(*value) : text;
}

}  // namespace

std::string cell_text(const Json& value) { return json_io::encode_answer(value); }

void write_xlsx(duck::Connection& connection, const std::string& table, const std::filesystem::path& file,
                const std::string& sheet_name) {
  // These three run in step, one entry per column in the table's order, and share the index c with
  // the values of a row.
  std::vector<std::string> names;
  std::vector<Moment> moments;
  std::vector<bool> holds_json;
  std::string select_list;
  for (const auto& row : connection.query("DESCRIBE " + q(table)).fetch_lists()) {
    const std::string type = text_form(row.at(1));
    names.push_back(text_form(row.at(0)));
    moments.push_back(moment_of(type));
    // Values of the JSON type read back as their texts, also inside lists and structs (so a
    // list [1, "a"] would read as the texts "1" and "\"a\""): such a column is read as one
    // JSON text and written from the value it holds.
    holds_json.push_back(type.find("JSON") != std::string::npos);
    if (!select_list.empty()) select_list += ", ";
    select_list += holds_json.back() ? "CAST(to_json(" + q(names.back()) + ") AS VARCHAR) AS " + q(names.back())
                                     : q(names.back());
  }
  // Counting before the workbook exists means that a table too large for a sheet throws without
  // touching the file.
  const Json count = connection.query("SELECT count(*) FROM " + q(table)).first_value();
  const auto rows = count.is_number() ? count.get<std::size_t>() : 0;
  if (rows + 1 > kSheetRows) {
    throw StepError("An Excel sheet holds at most 1048575 rows below its header, and this table has " +
                    std::to_string(rows) + ". Save it as CSV or Parquet instead.");
  }
  if (names.size() > kSheetColumns) {
    throw StepError("An Excel sheet holds at most 16384 columns, and this table has " + std::to_string(names.size()) +
                    ". Save it as CSV or Parquet instead.");
  }

  lxw_workbook_options options{};
  // In this mode a row is flushed once a later one begins, so cells must be written in row order.
  options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
  options.use_zip64 = LXW_TRUE;
  // The sheet's rows wait in a temporary file until the workbook closes: keep it beside the
  // output, on the disk that must hold the workbook anyway, not in a small system /tmp.
  std::string spill_folder = file.parent_path().empty() ? std::string(".") : file.parent_path().string();
  options.tmpdir = spill_folder.data();
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(file.c_str(), &options));
  if (!workbook) throw std::runtime_error("cannot create the workbook " + file.string());
  // Cut before the check, so a long name is shortened and not refused.
  const std::string name = utf8::first_chars(sheet_name, kSheetNameChars);
  if (workbook_validate_sheet_name(workbook.get(), name.c_str()) != LXW_NO_ERROR) {
    throw StepError("Excel does not allow the sheet name " + repr_text(Json(name)) +
                    ". Use a name without [ ] : * ? / \\ that is not empty.");
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), name.c_str());
  if (sheet == nullptr) throw std::runtime_error("cannot add the sheet " + name);
  lxw_format* date_format = workbook_add_format(workbook.get());
  format_set_num_format(date_format, "yyyy-mm-dd");
  lxw_format* moment_format = workbook_add_format(workbook.get());
  format_set_num_format(moment_format, "yyyy-mm-dd hh:mm:ss");

  for (std::size_t c = 0; c < names.size(); ++c) write_text(sheet, 0, static_cast<lxw_col_t>(c), names[c]);
  lxw_row_t row_number = 1;
  auto result = connection.query("SELECT " + select_list + " FROM " + q(table));
  result.for_each_batch(kXlsxBatchRows, [&](std::vector<std::vector<Json>>& batch) {
    for (const auto& values : batch) {
      for (std::size_t c = 0; c < values.size() && c < names.size(); ++c) {
        const Json value = holds_json[c] ? json_value(values[c]) : values[c];
        const auto column = static_cast<lxw_col_t>(c);
        // A null leaves its cell unwritten; row_number still moves on below, so later rows keep
        // their place.
        if (value.is_null()) continue;
        if (value.is_boolean()) {
          worksheet_write_boolean(sheet, row_number, column, value.get<bool>() ? 1 : 0, nullptr);
        } else if (value.is_number()) {
          worksheet_write_number(sheet, row_number, column, value.get<double>(), nullptr);
        } else if (value.is_string()) {
          const auto& text = value.get_ref<const std::string&>();
          // Text is tried as a moment just in date and timestamp columns: "2024-03-05" in a
          // VARCHAR column stays text. A date before Excel's years, such as "1850-01-01", is
          // written as text as well.
          const auto moment = moments[c] == Moment::none ? std::nullopt : parse_moment(text);
          if (moment) {
            // A copy, because the library takes a pointer to a non-const datetime and moment is
            // const.
            auto datetime = *moment;
            worksheet_write_datetime(sheet, row_number, column, &datetime,
                                     moments[c] == Moment::date ? date_format : moment_format);
          } else {
            write_text(sheet, row_number, column, text);
          }
        } else {
          // What is left here is a list or an object.
          write_text(sheet, row_number, column, cell_text(value));
        }
      }
      ++row_number;
    }
  });
  // release() gives up ownership first, or the deleter would close the workbook a second time.
  // workbook_close frees it even when it reports an error.
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) {
    throw std::runtime_error(std::string("cannot write the workbook: ") + lxw_strerror(closed));
  }
}

}  // namespace vt::dataprep::connectors
