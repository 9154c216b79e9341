#pragma once
// The pieces every reviews report is made of: whole percentages, CSV tables and the writing of
// a report's files into a folder.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt::reviews {

// A report: file name → text, in writing order.
using ReportFiles = std::vector<std::pair<std::string, std::string>>;
using TextRow = std::vector<std::string>;

// 100 × part ÷ whole as a whole number, halves going to the even neighbour (12.5 gives 12);
// a whole of 0 counts as 1.
long percent(double part, double whole);

// A CSV table: the header and one line per row, each ended by CR LF, a cell quoted only when it
// holds a comma, a quote or a line break. A table without rows has the lone header "business".
std::string csv_table(const TextRow& columns, const std::vector<TextRow>& rows);

// Lines joined by "\n", with none after the last.
std::string join_lines(const std::vector<std::string>& lines);

// Creates the folder when missing and replaces each file in one step, so that a file is either
// the new one or the old one, never a part. Throws std::system_error.
void write_files(const std::filesystem::path& folder, const ReportFiles& files);

}  // namespace vt::reviews
