/*
 * Rounds percentages, builds CSV and line-joined text in memory, and writes a finished report to
 * disk; nothing touches the disk before write_files.
 */
#include "reviews/report_files.hpp"

#include <cmath>

#include "common/atomic_write.hpp"
#include "formats/csv_text.hpp"

namespace vt::reviews {

// 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
long percent(double part, double whole) {
  if (whole == 0) whole = 1;
  // lrint rounds in the default mode, to nearest with ties to even.
  return std::lrint(100.0 * part / whole);
}

std::string csv_table(const TextRow& columns, const std::vector<TextRow>& rows) {
  std::string out = server::csv_line(rows.empty() ? TextRow{"business"} : columns);
  for (const TextRow& row : rows) out += server::csv_line(row);
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

void write_files(const std::filesystem::path& folder, const ReportFiles& files) {
  std::filesystem::create_directories(folder);
  // Each file is replaced on its own: if one write throws, those before it stay replaced.
  for (const auto& [name, text] : files) write_file_atomic(folder / name, text);
}

}  // namespace vt::reviews
