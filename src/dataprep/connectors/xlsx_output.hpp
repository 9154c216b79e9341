#pragma once
// Writing a table of the run's database as a one-sheet Excel workbook.
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

inline constexpr std::size_t kXlsxBatchRows = 5000;

// Writes every row of `table` (in the order it reads) into a new workbook at `file`: one sheet
// named `sheet` cut to 31 characters, the column names in the first row, dates and timestamps
// as date cells, lists and objects as their JSON text. Throws StepError when the table does
// not fit on one sheet or the sheet name is not allowed, std::runtime_error when the workbook
// cannot be written.
void write_xlsx(duck::Connection& connection, const std::string& table, const std::filesystem::path& file,
                const std::string& sheet);

// The text a list or object is written as: JSON with ", " and ": " and only ASCII characters.
std::string cell_text(const Json& value);

}  // namespace vt::dataprep::connectors
