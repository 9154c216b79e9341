/*
 * Checks the xlsx value helpers on their own and then the reader on real workbooks. The value
 * tests feed number literals, date serials, format codes and cell references straight to the
 * helpers. The reader tests write a file into a temporary directory with libxlsxwriter, save it,
 * read it back through Workbook or xlsx_tabs and compare types and texts. Where libxlsxwriter does
 * not write the wanted XML, a part inside the saved zip is changed before reading. Saving has to
 * come first, because the file is complete only then.
 */
#include "common/xlsx_reader.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cmath>
#include <functional>
#include <map>

#include "common/xlsx_values.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vt::test::TempDir;
using vt::xlsx::Cell;
using vt::xlsx::CellType;
using vt::xlsx::DateKind;
using vt::xlsx::Row;

using Parts = std::vector<std::pair<std::string, std::string>>;

// XML namespaces of the workbook format: kMain for sheets, strings, styles and the workbook,
// kPackageRels for the relationships part. kRels has two uses, as the namespace of r:id and as the
// beginning of each relationship's Type.
const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";

// Writes a new archive with the given parts, replacing a file already at the path. The assertions
// leave only this function, so a caller continues after a failure, with the failure recorded.
void write_zip(const fs::path& path, const Parts& parts) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "zip_open failed: " << code;
  for (const auto& [name, data] : parts) {
    // The 0 tells libzip not to take over the buffer. It reads the bytes only in zip_close, so
    // `parts` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Loads each entry with its name into memory, in archive order. An archive that cannot be opened
// gives an empty list.
Parts read_zip(const fs::path& path) {
  Parts parts;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    // The size in the entry's stat is the uncompressed one, so the buffer fits the whole part.
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    parts.emplace_back(st.name, data);
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return parts;
}

// Gives an empty string both when the part is missing and when the archive cannot be opened, so a
// caller that searches the result simply finds nothing.
std::string part_of(const fs::path& path, const std::string& name) {
  for (const auto& [part, data] : read_zip(path)) {
    if (part == name) return data;
  }
  return {};
}

// Replaces one part by what `edit` returns for its whole content. The archive is read fully into
// memory before the same path is truncated and written again. If no part has the name, the archive
// is written back with its parts unchanged.
void edit_part(const fs::path& path, const std::string& name,
               const std::function<std::string(std::string)>& edit) {
  Parts parts = read_zip(path);
  for (auto& [part, data] : parts) {
    if (part == name) data = edit(data);
  }
  write_zip(path, parts);
}

// `sheet_data` goes in as it is, so it must already be XML: row elements, with special characters
// escaped.
std::string sheet_part(const std::string& sheet_data) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
         "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

// A workbook of hand-written parts: one sheet per entry of `sheets` (named S1, S2, ...),
// with optional shared strings and styles.
Parts hand_made(const std::vector<std::string>& sheets, const std::string& shared_strings = "",
                const std::string& styles = "") {
  // The workbook and its relationships grow side by side in the loop and get their closing tags at
  // the end. Neither [Content_Types].xml nor a top-level _rels/.rels is written, so the parts hang
  // together only through the workbook's own relationships.
  std::string workbook = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRels +
                         "\"><sheets>";
  std::string rels = std::string("<Relationships xmlns=\"") + kPackageRels + "\">";
  Parts parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties the three places together, and it counts from 1. The first entry becomes
    // sheet S1 with r:id rId1, the relationship rId1 and the part sheet1.xml. Targets are relative
    // to the folder of the workbook part, so "worksheets/sheet1.xml" means
    // "xl/worksheets/sheet1.xml".
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRels +
            "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheet_part(sheets[i]));
  }
  // Without shared strings, both the part and its relationship are left out, and the same goes for
  // styles below. The ids rIdS and rIdT end in letters, so they cannot clash with the numbered ids
  // of the sheets.
  if (!shared_strings.empty()) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRels +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.emplace_back("xl/sharedStrings.xml",
                       std::string("<sst xmlns=\"") + kMain + "\">" + shared_strings + "</sst>");
  }
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRels +
            "/styles\" Target=\"styles.xml\"/>";
    parts.emplace_back("xl/styles.xml",
                       std::string("<styleSheet xmlns=\"") + kMain + "\">" + styles + "</styleSheet>");
  }
  parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return parts;
}

// A row with the number the reader reported for it. Lookups go by this number, not by the position
// in the vector.
struct ReadRow {
  std::uint32_t number;
  Row cells;
};

// Collects the rows of one sheet, where `sheet` counts from 0. The rows are copied out because the
// workbook is gone when the function returns.
std::vector<ReadRow> read_rows(const fs::path& path, std::size_t sheet = 0) {
  vt::xlsx::Workbook workbook(path);
  std::vector<ReadRow> rows;
  workbook.for_each_row(sheet, [&](std::uint32_t number, const Row& row) {
    rows.push_back({number, row});
    // Returning true lets the reader go on to the next row.
    return true;
  });
  return rows;
}

// Owns a libxlsxwriter workbook until it is saved.
class Writer {
 public:
  explicit Writer(const fs::path& path, bool constant_memory = false) {
    // The braces set the options that are not named here to zero, which libxlsxwriter takes as its
    // defaults. With constant_memory it streams rows to disk and writes strings into the cells
    // instead of a shared table.
    lxw_workbook_options options{};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    book_ = workbook_new_opt(path.c_str(), &options);
  }
  // Closes a workbook that was not saved, for instance when a test leaves its block early. After a
  // successful save the pointer is null and nothing is left to do.
  ~Writer() {
    if (book_ != nullptr) workbook_close(book_);
  }
  lxw_workbook* book() { return book_; }
  lxw_worksheet* sheet(const char* name) { return workbook_add_worksheet(book_, name); }
  lxw_format* number_format(const char* code) {
    lxw_format* format = workbook_add_format(book_);
    format_set_num_format(format, code);
    return format;
  }
  // Picks a number format by its id alone, so the reader has no format code to look at and must
  // know the id. The id has to fit in 8 bits.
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
  // Closing frees the workbook along with its sheets and formats, so pointers handed out by the
  // methods above end with it.
  lxw_workbook* book_ = nullptr;
};

// `number` is the reader's row number, which starts at 1, while `column` starts at 0. A missing
// row or a row too short for the column gives a default Cell, so a lost cell shows up as a failed
// comparison and not as an access out of range.
Cell cell_at(const std::vector<ReadRow>& rows, std::uint32_t number, std::size_t column) {
  for (const auto& row : rows) {
    if (row.number == number) return column < row.cells.size() ? row.cells[column] : Cell{};
  }
  return Cell{};
}

TEST(XlsxValues, WritesNumbersInTheirShortestForm) {
  // The text has the fewest digits that read back as the same double, so 0.1 stays "0.1" and a
  // third needs 16 digits. Negative zero loses its sign. Small numbers switch to an exponent
  // between 0.0001 and 0.00001, and the exponent has at least two digits. 1e20 is still written
  // out in full.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3"},        {-0.0, "0"},        {2.5, "2.5"},         {0.1, "0.1"},
      {-1234.5678, "-1234.5678"},            {1.0 / 3, "0.3333333333333333"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.2345e-7, "1.2345e-07"},
      {1e20, "100000000000000000000"},       {123456789012.25, "123456789012.25"},
      {-2.5e-7, "-2.5e-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vt::xlsx::format_number(c.value), c.text);
  }
}

TEST(XlsxValues, ReadsStoredNumberLiterals) {
  const struct {
    const char* literal;
    std::optional<std::string> text;
  } cases[] = {
      {"3", "3"},      {"3.0", "3"},     {"007", "7"},     {"-0", "0"},
      {"+12", "12"},   {"-4.50", "-4.5"}, {"1E+20", "100000000000000000000"},
      {"1.5E-3", "0.0015"},              {"123456789012345678901", "123456789012345678901"},
      {".5", "0.5"},   {"", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt},
      {"inf", std::nullopt},             {"nan", std::nullopt}, {"1.2.3", std::nullopt},
      {"12 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(vt::xlsx::number_text(c.literal), c.text);
  }
}

TEST(XlsxValues, TurnsSerialsIntoIsoDates) {
  // The fraction of a serial is the part of the day that has passed, so ten o'clock is 10/24 and
  // half a second is 0.5/86400.
  const double ten_am = 10.0 / 24;
  const struct {
    const char* name;
    double serial;
    bool date1904;
    DateKind kind;
    std::optional<std::string> text;
  } cases[] = {
      {"first day", 1, false, DateKind::date, "1900-01-01"},
      {"day before the phantom leap day", 59, false, DateKind::date, "1900-02-28"},
      {"phantom 1900-02-29", 60, false, DateKind::date, "1900-02-28"},
      {"day after the phantom leap day", 61, false, DateKind::date, "1900-03-01"},
      {"ordinary date", 45000, false, DateKind::date, "2023-03-15"},
      {"leap day", 45351, false, DateKind::date, "2024-02-29"},
      {"time part dropped by a date format", 45351.75, false, DateKind::date, "2024-02-29"},
      {"date-time", 45351 + ten_am, false, DateKind::datetime, "2024-02-29T10:00:00"},
      {"midnight keeps its time", 45351, false, DateKind::datetime, "2024-02-29T00:00:00"},
      {"half a second", 45351 + ten_am + 0.5 / 86400, false, DateKind::datetime,
       "2024-02-29T10:00:00.500000"},
      {"noise below a millisecond", 45351 + ten_am + 1e-10, false, DateKind::datetime,
       "2024-02-29T10:00:00"},
      {"rounds up into the next day", 45351.999999999, false, DateKind::datetime,
       "2024-03-01T00:00:00"},
      {"time only", 0.75, false, DateKind::datetime, "1899-12-31T18:00:00"},
      {"last supported day", 2958465, false, DateKind::date, "9999-12-31"},
      {"past year 9999", 2958466, false, DateKind::date, std::nullopt},
      {"far out", 1e300, false, DateKind::date, std::nullopt},
      {"not a number", std::nan(""), false, DateKind::date, std::nullopt},
      {"1904 start", 0, true, DateKind::date, "1904-01-01"},
      {"1904 date-time", 1462.5, true, DateKind::datetime, "1908-01-02T12:00:00"},
      {"1904 before the epoch", -1, true, DateKind::date, "1903-12-31"},
      {"not a date format", 45000, false, DateKind::none, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vt::xlsx::serial_to_iso(c.serial, c.date1904, c.kind), c.text);
  }
}

TEST(XlsxValues, TellsDateFormatsFromNumberFormats) {
  const struct {
    const char* code;
    DateKind kind;
  } cases[] = {
      {"yyyy-mm-dd", DateKind::date},           {"d/m/yy", DateKind::date},
      {"mmm-yy", DateKind::date},               {"DD.MM.YYYY", DateKind::date},
      {"[$-409]mmmm d, yyyy;@", DateKind::date}, {"dd \"de\" mmmm", DateKind::date},
      {"hh:mm", DateKind::datetime},            {"h:mm AM/PM", DateKind::datetime},
      {"[h]:mm:ss", DateKind::datetime},        {"[mm]", DateKind::datetime},
      {"yyyy-mm-dd hh:mm:ss.000", DateKind::datetime},
      {"General", DateKind::none},              {"0.00", DateKind::none},
      {"#,##0 \"days\"", DateKind::none},       {"[Red]0.00;[Blue]-0.00", DateKind::none},
      {"0\\d", DateKind::none},                 {"_(* #,##0_);_(* (#,##0)", DateKind::none},
      {"0.00E+00", DateKind::none},             {"@", DateKind::none},
      {"[$USD] #,##0", DateKind::none},         {"", DateKind::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(vt::xlsx::custom_date_kind(c.code), c.kind);
  }
  // The ids sit at the edges of the ranges: 14 to 17 are dates, 18 to 22 and 45 to 47 have a time,
  // and the neighbours 13, 23, 44 and 48 are none.
  const std::map<int, DateKind> builtins = {
      {0, DateKind::none},      {13, DateKind::none},     {14, DateKind::date},
      {17, DateKind::date},     {18, DateKind::datetime}, {22, DateKind::datetime},
      {23, DateKind::none},     {44, DateKind::none},     {45, DateKind::datetime},
      {47, DateKind::datetime}, {48, DateKind::none},
  };
  for (const auto& [id, kind] : builtins) {
    SCOPED_TRACE(id);
    EXPECT_EQ(vt::xlsx::builtin_date_kind(id), kind);
  }
}

TEST(XlsxValues, ReadsCellReferencesAndEscapes) {
  // Columns count from 1 in base 26 without a zero: AA is 26 + 1 = 27, and XFD is 24 * 676 + 6 *
  // 26 + 4 = 16384, the last column. XFE is one too many. Eight Z come to over 200 billion, more
  // than 32 bits hold, so the limit has to apply before the sum can wrap around to a column that
  // looks valid.
  const std::map<std::string, std::optional<std::uint32_t>> columns = {
      {"A1", 1},  {"c5", 3},           {"Z9", 26},           {"AA1", 27},
      {"XFD1048576", 16384},           {"XFE1", std::nullopt}, {"ZZZZZZZZ1", std::nullopt},
      {"12", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& [ref, column] : columns) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(vt::xlsx::column_of(ref), column);
  }
  // An escape is _x, exactly four hexadecimal digits and _. _x005F_ stands for an underscore, and
  // the decoded underscore must not begin a new escape, so "_x005F_x000D_" ends as the plain text
  // "_x000D_". Two escapes can form a surrogate pair: D83D and DE00 give U+1F600. A surrogate on
  // its own becomes U+FFFD.
  const std::map<std::string, std::string> escapes = {
      {"a_x000D_b", "a\rb"},          {"_x005F_x000D_", "_x000D_"}, {"_x00e9_", "\xC3\xA9"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"}, {"_xD800_", "\xEF\xBF\xBD"},
      {"_x12_", "_x12_"},              {"_xZZZZ_", "_xZZZZ_"},       {"plain_text", "plain_text"},
  };
  for (const auto& [raw, decoded] : escapes) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(vt::xlsx::decode_escapes(raw), decoded);
  }
}

TEST(XlsxReader, ReadsEveryKindOfCellThatXlsxwriterWrites) {
  TempDir dir;
  const fs::path path = dir / "kinds.xlsx";
  using Write = std::function<void(Writer&, lxw_worksheet*, lxw_row_t)>;
  // Fixes the day to 29 February 2024, serial 45351, so that cases differ only in time and format.
  // The lambdas that use it capture it by copy.
  const auto datetime = [](int h, int m, double s) { return lxw_datetime{2024, 2, 29, h, m, s}; };
  // Each case writes one cell into column 0 of the row it is given and states the type and text
  // the reader must return. The same serial can be a number, a date or a datetime, and only the
  // cell's format decides which.
  const struct {
    const char* name;
    Write write;
    CellType type;
    std::string text;
  } cases[] = {
      {"shared string", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_string(ws, r, 0, "hello", nullptr); }, CellType::text, "hello"},
      {"string with outer spaces", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_string(ws, r, 0, "  padded  ", nullptr); }, CellType::text, "  padded  "},
      {"non-ASCII string", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_string(ws, r, 0, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", nullptr); },
       CellType::text, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
      {"control character", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         // libxlsxwriter stores the bell as the escape _x0007_, since XML 1.0 cannot hold that
         // character, so this row passes only if the reader decodes escapes in cell text.
         worksheet_write_string(ws, r, 0, "bell\x07here", nullptr); }, CellType::text, "bell\x07here"},
      {"rich text runs", [](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_format* bold = workbook_add_format(w.book());
         format_set_bold(bold);
         lxw_rich_string_tuple first{bold, const_cast<char*>("bold ")};
         lxw_rich_string_tuple second{nullptr, const_cast<char*>("plain")};
         // The list of runs ends with a null pointer. The reader has to join the runs and leave
         // out their formatting.
         lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
         worksheet_write_rich_string(ws, r, 0, runs, nullptr); }, CellType::text, "bold plain"},
      {"whole number", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 3, nullptr); }, CellType::number, "3"},
      {"fraction", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, -1234.5678, nullptr); }, CellType::number, "-1234.5678"},
      {"third", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 1.0 / 3, nullptr); }, CellType::number, "0.3333333333333333"},
      {"tiny number", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 0.00001, nullptr); }, CellType::number, "1e-05"},
      {"large whole number", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 1e20, nullptr); }, CellType::number, "100000000000000000000"},
      {"number with a plain format", [](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 3.5, w.number_format("0.00")); }, CellType::number, "3.5"},
      {"number with quoted letters in its format", [](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 5, w.number_format("0 \"days\"")); }, CellType::number, "5"},
      {"true", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_boolean(ws, r, 0, 1, nullptr); }, CellType::boolean, "True"},
      {"false", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_boolean(ws, r, 0, 0, nullptr); }, CellType::boolean, "False"},
      {"date, custom format", [=](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_datetime dt = datetime(0, 0, 0);
         worksheet_write_datetime(ws, r, 0, &dt, w.number_format("yyyy-mm-dd")); },
       CellType::date, "2024-02-29"},
      {"date, built-in format 14", [=](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_datetime dt = datetime(0, 0, 0);
         worksheet_write_datetime(ws, r, 0, &dt, w.builtin_format(14)); }, CellType::date, "2024-02-29"},
      {"date with words in its format", [=](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_datetime dt = datetime(0, 0, 0);
         worksheet_write_datetime(ws, r, 0, &dt, w.number_format("dd \"de\" mmmm yyyy")); },
       CellType::date, "2024-02-29"},
      {"date-time, custom format", [=](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_datetime dt = datetime(13, 45, 30);
         worksheet_write_datetime(ws, r, 0, &dt, w.number_format("yyyy-mm-dd hh:mm:ss")); },
       CellType::datetime, "2024-02-29T13:45:30"},
      {"date-time at midnight", [=](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_datetime dt = datetime(0, 0, 0);
         worksheet_write_datetime(ws, r, 0, &dt, w.builtin_format(22)); },
       CellType::datetime, "2024-02-29T00:00:00"},
      {"date-time with milliseconds", [=](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         lxw_datetime dt = datetime(13, 45, 30.25);
         worksheet_write_datetime(ws, r, 0, &dt, w.number_format("yyyy-mm-dd hh:mm:ss.000")); },
       CellType::datetime, "2024-02-29T13:45:30.250000"},
      {"time only, built-in format 21", [](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_number(ws, r, 0, 0.75, w.builtin_format(21)); },
       CellType::datetime, "1899-12-31T18:00:00"},
      {"elapsed hours", [](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         // 1.5 days would show as 36:00 in this format. The reader does not count elapsed hours
         // but treats the value as a serial: day 1 is 1900-01-01, and the half day is noon.
         worksheet_write_number(ws, r, 0, 1.5, w.number_format("[h]:mm")); },
       CellType::datetime, "1900-01-01T12:00:00"},
      {"formula with a number result", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         // libxlsxwriter does not calculate. The last argument is the result stored beside the
         // formula, and that stored result is what the reader returns.
         worksheet_write_formula_num(ws, r, 0, "=1+2", nullptr, 3); }, CellType::number, "3"},
      {"formula with a string result", [](Writer&, lxw_worksheet* ws, lxw_row_t r) {
         worksheet_write_formula_str(ws, r, 0, "=\"A\"&\"B\"", nullptr, "AB"); }, CellType::text, "AB"},
      {"formatted blank", [](Writer& w, lxw_worksheet* ws, lxw_row_t r) {
         // libxlsxwriter skips a blank cell that has no format, so the format is needed to get a
         // cell into the file. Its date format must not turn the empty cell into a date.
         worksheet_write_blank(ws, r, 0, w.number_format("yyyy-mm-dd")); }, CellType::empty, ""},
  };
  {
    Writer writer(path);
    lxw_worksheet* sheet = writer.sheet("Kinds");
    lxw_row_t row = 0;
    // The case at index i goes to row i as libxlsxwriter counts, from 0, and is read back as row i
    // + 1. That is why `number` starts at 1 below and both loops have to run in the same order.
    for (const auto& c : cases) c.write(writer, sheet, row++);
    writer.save();
  }
  const auto rows = read_rows(path);
  std::uint32_t number = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Cell cell = cell_at(rows, number++, 0);
    EXPECT_EQ(cell.type, c.type);
    EXPECT_EQ(cell.text, c.text);
  }
  // These row numbers count the cases above: the 7th is the fraction, the 13th is true and the
  // 15th is the first date. A case inserted before them shifts the numbers. They show that a cell
  // keeps its numeric value beside its text.
  EXPECT_EQ(cell_at(rows, 7, 0).number, -1234.5678);
  EXPECT_EQ(cell_at(rows, 13, 0).number, 1);
  EXPECT_EQ(cell_at(rows, 15, 0).number, 45351);  // a date keeps its serial
}

TEST(XlsxReader, ReadsInlineStringsOfStreamedWorkbooks) {
  TempDir dir;
  const fs::path path = dir / "streamed.xlsx";
  {
    Writer writer(path, /*constant_memory=*/true);
    lxw_worksheet* sheet = writer.sheet("Streamed");
    // In this mode a row is flushed once a later one begins, so cells have to be written row by
    // row, from the top down.
    worksheet_write_string(sheet, 0, 0, "one", nullptr);
    worksheet_write_string(sheet, 0, 1, " two ", nullptr);
    worksheet_write_number(sheet, 1, 0, 2, nullptr);
    writer.save();
  }
  // Makes sure that the file really holds inline strings. Otherwise the test would read shared
  // strings once more and still pass.
  ASSERT_NE(part_of(path, "xl/worksheets/sheet1.xml").find("inlineStr"), std::string::npos);
  const auto tabs = vt::xlsx::xlsx_tabs(path);
  ASSERT_EQ(tabs.size(), 1u);
  // The second row has one cell but comes back with two, filled up with an empty string to the
  // width of the first. The spaces around "two" stay, and the number comes as text.
  EXPECT_EQ(tabs[0].rows, (std::vector<std::vector<std::string>>{{"one", " two "}, {"2", ""}}));
}

TEST(XlsxReader, FollowsTheWorkbooksDateSystem) {
  // Each case reads the same two serials, 0 and 1462.5. The two systems lie 1462 serials apart,
  // including the phantom 29 February 1900, so 1462 is 1904-01-01 counted from 1900 and 1908-01-02
  // counted from 1904.
  const struct {
    const char* name;
    const char* attribute;  // added to <workbookPr>
    const char* date;
    const char* datetime;
  } cases[] = {
      {"1904 as 1", " date1904=\"1\"", "1904-01-01", "1908-01-02T12:00:00"},
      {"1904 as true", " date1904=\"true\"", "1904-01-01", "1908-01-02T12:00:00"},
      {"1900 as 0", " date1904=\"0\"", "1899-12-31", "1904-01-01T12:00:00"},
      {"1900 as false", " date1904=\"false\"", "1899-12-31", "1904-01-01T12:00:00"},
      {"1900 by default", "", "1899-12-31", "1904-01-01T12:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "dates.xlsx";
    {
      Writer writer(path);
      lxw_worksheet* sheet = writer.sheet("Dates");
      worksheet_write_number(sheet, 0, 0, 0, writer.number_format("yyyy-mm-dd"));
      worksheet_write_number(sheet, 0, 1, 1462.5, writer.number_format("yyyy-mm-dd hh:mm"));
      writer.save();
    }
    edit_part(path, "xl/workbook.xml", [&](std::string xml) {
      // The attribute goes right behind the tag name, which is why the values in the table begin
      // with a space. The default case inserts an empty string and leaves the XML as libxlsxwriter
      // wrote it.
      const auto at = xml.find("<workbookPr") + std::string("<workbookPr").size();
      return xml.insert(at, c.attribute);
    });
    // The expected flag is derived from the date column: serial 0 is 1904-01-01 only in the 1904
    // system.
    EXPECT_EQ(vt::xlsx::Workbook(path).uses_1904_dates(), std::string(c.date) == "1904-01-01");
    const auto rows = read_rows(path);
    EXPECT_EQ(cell_at(rows, 1, 0).text, c.date);
    EXPECT_EQ(cell_at(rows, 1, 1).text, c.datetime);
  }
}

}  // namespace
