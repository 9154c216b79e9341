/*
 * Writes, reads and edits xlsx files as plain zip archives, so that tests can build workbooks no
 * spreadsheet library would write. Parts, a list of names and contents, is the common form:
 * hand_made produces it, write_zip stores it, read_zip brings it back, and edit_part chains the
 * two around a change. read_rows and cell_at look at the result through the workbook reader under
 * test.
 */
#include "formats/xlsx_fixtures.hpp"

#include <gtest/gtest.h>
#include <zip.h>

namespace vt::test::xlsx_fixtures {

namespace fs = std::filesystem;
using vt::xlsx::Cell;
using vt::xlsx::Row;

void write_zip(const fs::path& path, const Parts& parts) {
  int code = 0;
  // Truncating empties an archive that already exists, which edit_part relies on when it writes
  // back to the path it read.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "zip_open failed: " << code;
  for (const auto& [name, data] : parts) {
    // The 0 leaves the buffer with the caller. libzip reads it only in zip_close, so `parts` must
    // stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // This is where the archive is really written, so errors in compressing or storing show up here.
  ASSERT_EQ(zip_close(archive), 0);
}

Parts read_zip(const fs::path& path) {
  Parts parts;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  // A file that cannot be opened gives an empty list and no test failure.
  if (archive == nullptr) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    // The unpacked size, so that one read can take the whole entry.
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    parts.emplace_back(st.name, data);
  }
  zip_discard(archive);
  return parts;
}

std::string part_of(const fs::path& path, const std::string& name) {
  for (const auto& [part, data] : read_zip(path)) {
    if (part == name) return data;
  }
  return {};
}

void edit_part(const fs::path& path, const std::string& name,
               const std::function<std::string(std::string)>& edit) {
  // The whole archive is unpacked and written again with its parts in the same order. A name that
  // does not occur leaves the contents as they were.
  Parts parts = read_zip(path);
  for (auto& [part, data] : parts) {
    if (part == name) data = edit(data);
  }
  write_zip(path, parts);
}

std::string sheet_part(const std::string& sheet_data) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
         "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

Parts hand_made(const std::vector<std::string>& sheets, const std::string& shared_strings,
                const std::string& styles) {
  std::string workbook =
      std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRels + "\"><sheets>";
  std::string rels = std::string("<Relationships xmlns=\"") + kPackageRels + "\">";
  // Sheets go in first, so parts[0] is the first sheet. Tests that change or erase that part
  // depend on this order.
  Parts parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRels +
            "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheet_part(sheets[i]));
  }
  // Part and relationship are added together or not at all. The ids rIdS and rIdT cannot clash
  // with the numbered ones of the sheets.
  if (!shared_strings.empty()) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRels +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.emplace_back("xl/sharedStrings.xml",
                       std::string("<sst xmlns=\"") + kMain + "\">" + shared_strings + "</sst>");
  }
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRels +
            "/styles\" Target=\"styles.xml\"/>";
    parts.emplace_back("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain + "\">" +
                                            styles + "</styleSheet>");
  }
  parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return parts;
}

std::vector<ReadRow> read_rows(const fs::path& path, std::size_t sheet) {
  vt::xlsx::Workbook workbook(path);
  std::vector<ReadRow> rows;
  workbook.for_each_row(sheet, [&](std::uint32_t number, const Row& row) {
    // The row is copied, since it is only lent for the call; returning true asks for the next one.
    rows.push_back({number, row});
    return true;
  });
  return rows;
}

Cell cell_at(const std::vector<ReadRow>& rows, std::uint32_t number, std::size_t column) {
  for (const auto& row : rows) {
    // Cells to the right of a short row count as empty, so a result of Cell{} does not tell
    // whether the row or the cell was absent.
    if (row.number == number) return column < row.cells.size() ? row.cells[column] : Cell{};
  }
  return Cell{};
}

}  // namespace vt::test::xlsx_fixtures
