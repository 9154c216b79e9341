/*
 * Reads one sheet of an Excel file into a JSON array of records. The first row handed over fixes
 * the column names and the row number that the cap counts from. Later rows within the cap that are
 * not blank become objects with an entry per name, their cells converted by type.
 */
#include "dataprep/connectors/xlsx_records.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "dataprep/engine/step_error.hpp"
#include "formats/xlsx_reader.hpp"

namespace vt::dataprep::connectors {

namespace {

// A whole number becomes an integer when its text has no point or exponent: "42" gives 42, while
// "42.0" and "1E3" stay doubles. Below 9.0e15, which is under 2^53, a double holds whole numbers
// exactly.
Json number_value(const xlsx::Cell& cell) {
  const double value = cell.number;
  if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.0e15 &&
      cell.text.find_first_of(".eE") == std::string::npos) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

Json cell_value(const xlsx::Cell& cell) {
  switch (cell.type) {
    case xlsx::CellType::empty: return nullptr;
    case xlsx::CellType::number: return number_value(cell);
    case xlsx::CellType::boolean: return cell.number != 0.0;
    case xlsx::CellType::datetime: {
      std::string text = cell.text;
      if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
      return text;
    }
    default: return cell.text;
  }
}

bool is_blank(const xlsx::Row& row) {
  for (const auto& cell : row) {
    if (cell.type != xlsx::CellType::empty) return false;
  }
  return true;
}

}  // namespace

Json sheet_records(const std::filesystem::path& path, const std::string& sheet, RowCap cap) {
  xlsx::Workbook workbook(path);
  if (workbook.sheet_names().empty()) throw StepError("The sheet is empty.");
  const std::size_t index = workbook.find_sheet(sheet).value_or(0);

  // The cap is measured from this row: with the header in row 3 and a cap of 2, rows 4 and 5 are
  // looked at and row 6 (6 - 3 > 2) is not.
  std::optional<std::uint32_t> header_row;
  std::vector<std::string> names;
  Json records = Json::array();
  workbook.for_each_row(index, [&](std::uint32_t number, const xlsx::Row& row) {
    if (!header_row) {
      header_row = number;
      for (std::size_t i = 0; i < row.size(); ++i) {
        names.push_back(row[i].type == xlsx::CellType::empty || row[i].text.empty()
                            ? "column_" + std::to_string(i + 1)
                            : row[i].text);
      }
      return true;
    }
    // Rows the file leaves out are blank rows too, and count as looked at.
    if (cap && number - *header_row > *cap) return false;
    if (is_blank(row)) return true;
    Json record = Json::object();
    // A short row gets null for its missing cells; cells beyond the last header are dropped.
    for (std::size_t i = 0; i < names.size(); ++i) {
      record[names[i]] = i < row.size() ? cell_value(row[i]) : Json(nullptr);
    }
    records.push_back(std::move(record));
    return true;
  });
  if (!header_row) throw StepError("The sheet is empty.");
  return records;
}

}  // namespace vt::dataprep::connectors
