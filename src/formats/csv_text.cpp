#include "formats/csv_text.hpp"

namespace vt::server {

void parse_csv(std::string_view text, char delimiter,
               const std::function<bool(CsvRow&)>& on_row) {
  CsvRow row;
  std::string cell;
  bool in_quotes = false;
  bool field_start = true;  // nothing of the current cell has been read yet
  bool row_open = false;    // the current row has a cell under way
  const std::size_t n = text.size();
  auto end_cell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < n && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        in_quotes = false;
      }
      continue;
    }
    if (c == delimiter) {
      end_cell();
      field_start = true;
      row_open = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      if (row_open) end_cell();
      field_start = true;
      row_open = false;
      if (!on_row(row)) return;
      row.clear();
    } else if (c == '"' && field_start) {
      // A quote opens a quoted cell only at the start of a cell; elsewhere it is kept.
      in_quotes = true;
      field_start = false;
      row_open = true;
    } else {
      cell += c;
      field_start = false;
      row_open = true;
    }
  }
  if (row_open) {
    end_cell();
    on_row(row);
  }
}

std::string csv_line(const CsvRow& row) {
  std::string out;
  if (row.size() == 1 && row[0].empty()) return "\"\"\r\n";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += ',';
    const std::string& cell = row[i];
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
      out += cell;
      continue;
    }
    out += '"';
    for (char c : cell) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

}  // namespace vt::server
