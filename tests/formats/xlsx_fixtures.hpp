#pragma once
// Workbooks for the xlsx reader's tests: zips of hand-written parts, edits of single parts,
// and a libxlsxwriter workbook owned until saved.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/xlsx_reader.hpp"

namespace vt::test::xlsx_fixtures {

inline constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRels =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kPackageRels =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// (part name, content) pairs of a zip archive.
using Parts = std::vector<std::pair<std::string, std::string>>;

void write_zip(const std::filesystem::path& path, const Parts& parts);
Parts read_zip(const std::filesystem::path& path);
// The content of one part; "" when it is missing.
std::string part_of(const std::filesystem::path& path, const std::string& name);
// Rewrites one part of an archive through `edit`.
void edit_part(const std::filesystem::path& path, const std::string& name,
               const std::function<std::string(std::string)>& edit);

// A worksheet part around the given <sheetData> content.
std::string sheet_part(const std::string& sheet_data);
// A workbook of hand-written parts: one sheet per entry of `sheets` (named S1, S2, ...), with
// optional shared strings (<si> items) and styles (<styleSheet> content).
Parts hand_made(const std::vector<std::string>& sheets, const std::string& shared_strings = "",
                const std::string& styles = "");

struct ReadRow {
  std::uint32_t number;
  vt::xlsx::Row cells;
};

// Every row of one sheet as the reader streams it.
std::vector<ReadRow> read_rows(const std::filesystem::path& path, std::size_t sheet = 0);
// The cell at a 1-based row number and 0-based column; an empty cell where the file has none.
vt::xlsx::Cell cell_at(const std::vector<ReadRow>& rows, std::uint32_t number, std::size_t column);

// Owns a libxlsxwriter workbook until it is saved.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path, bool constant_memory = false) {
    lxw_workbook_options options{};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    book_ = workbook_new_opt(path.c_str(), &options);
  }
  ~Writer() {
    if (book_ != nullptr) workbook_close(book_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  lxw_workbook* book() { return book_; }
  lxw_worksheet* sheet(const char* name) { return workbook_add_worksheet(book_, name); }
  lxw_format* number_format(const char* code) {
    lxw_format* format = workbook_add_format(book_);
    format_set_num_format(format, code);
    return format;
  }
  lxw_format* builtin_format(int id) {
    lxw_format* format = workbook_add_format(book_);
    format_set_num_format_index(format, static_cast<uint8_t>(id));
    return format;
  }
  void save() {
    ASSERT_EQ(workbook_close(book_), LXW_NO_ERROR);
    book_ = nullptr;
  }

 private:
  lxw_workbook* book_ = nullptr;
};

}  // namespace vt::test::xlsx_fixtures
