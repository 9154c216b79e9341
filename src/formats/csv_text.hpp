#pragma once
// Reading and writing comma-separated text the way spreadsheet programs do: double quotes
// quote, a doubled quote inside quotes is one quote, quoted cells may span lines.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::server {

using CsvRow = std::vector<std::string>;

// Parses `text` row by row; `on_row` returns false to stop. Lines end with "\n", "\r\n" or
// "\r"; a line with nothing on it gives an empty row.
void parse_csv(std::string_view text, char delimiter,
               const std::function<bool(CsvRow&)>& on_row);

// One row as a CSV line ended by CR LF: a cell is quoted only when it holds the comma, a
// quote, CR or LF (a row of one empty cell is written as "" so that it is not a blank line).
std::string csv_line(const CsvRow& row);

}  // namespace vt::server
