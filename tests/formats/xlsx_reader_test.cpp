/*
 * Tests the workbook reader from both sides: files that libxlsxwriter produces, and archives of
 * hand-written XML for what that library would not write. Rows are checked as they stream out of
 * Workbook::for_each_row and as the finished tabs of xlsx_tabs, which drop blank rows, skip empty
 * sheets and pad to a common width. The last tests feed in broken or oversized workbooks and
 * expect an Error whose text names the trouble. Fixtures are always saved or zipped to a temporary
 * directory before the reader opens them.
 */
#include "formats/xlsx_reader.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <functional>

#include "formats/xlsx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vt::test::TempDir;
using vt::xlsx::Cell;
using vt::xlsx::CellType;
using vt::xlsx::Row;
using namespace vt::test::xlsx_fixtures;

// How a case of the cell-kinds table is written with libxlsxwriter.
enum class Put { string, rich, number, boolean, datetime, formula_number, formula_string, blank };

// One line of the table: how to write the cell, and the type and text it must come back with.
struct KindCase {
  const char* name;
  Put put;
  std::string input;   // the string, or the formula
  double number;       // the number; for Put::datetime the seconds into 2024-02-29
  std::string format;  // "" for none, "#<id>" for a built-in format, else a format code
  CellType type;
  // The expected text; for Put::formula_string also the result stored beside the formula.
  std::string text;
};

void write_case(Writer& writer, lxw_worksheet* sheet, lxw_row_t row, const KindCase& c) {
  lxw_format* format = nullptr;
  // "#14" becomes the built-in id 14; anything else that is not empty is taken as a format code.
  if (c.format.starts_with('#')) {
    format = writer.builtin_format(std::stoi(c.format.substr(1)));
  } else if (!c.format.empty()) {
    format = writer.number_format(c.format.c_str());
  }
  switch (c.put) {
    case Put::string:
      worksheet_write_string(sheet, row, 0, c.input.c_str(), format);
      break;
    case Put::rich: {
      lxw_format* bold = workbook_add_format(writer.book());
      format_set_bold(bold);
      // The library's struct has non-const pointers, hence the casts. The first run is bold and
      // the second plain, and the cell must come back as both joined: "bold plain".
      lxw_rich_string_tuple first{bold, const_cast<char*>("bold ")};
      lxw_rich_string_tuple second{nullptr, const_cast<char*>(c.input.c_str())};
      // The list of runs ends with a null pointer, which is how the library knows where to stop.
      lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
      worksheet_write_rich_string(sheet, row, 0, runs, format);
      break;
    }
    case Put::number:
      worksheet_write_number(sheet, row, 0, c.number, format);
      break;
    case Put::boolean:
      worksheet_write_boolean(sheet, row, 0, c.number != 0, format);
      break;
    case Put::datetime: {
      // 49530 seconds split into 49530 / 3600 = 13 hours, 825 % 60 = 45 minutes and 30 seconds.
      // The seconds come from the uncut double, so 49530.25 keeps its quarter second.
      const int secs = static_cast<int>(c.number);
      lxw_datetime dt{2024, 2, 29, secs / 3600, secs / 60 % 60, std::fmod(c.number, 60)};
      worksheet_write_datetime(sheet, row, 0, &dt, format);
      break;
    }
    case Put::formula_number:
      // The given number is stored as the formula's result, and the test expects that stored value
      // back.
      worksheet_write_formula_num(sheet, row, 0, c.input.c_str(), format, c.number);
      break;
    case Put::formula_string:
      worksheet_write_formula_str(sheet, row, 0, c.input.c_str(), format, c.text.c_str());
      break;
    case Put::blank:
      // The library ignores a blank cell without a format, so this case needs one to leave a cell
      // in the file.
      worksheet_write_blank(sheet, row, 0, format);
      break;
  }
}

TEST(XlsxReader, ReadsEveryKindOfCellThatXlsxwriterWrites) {
  const std::string umlauts =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC";
  // Dates and times come out in ISO form whatever their format shows, and the format only decides
  // between number, date, datetime and time. Times are fractions of a day: 0.75 is 18:00, and 1.5
  // under [h] is 36:00, not wrapped at 24. Letters inside quotes must not make a format a date, as
  // in 0 "days".
  const KindCase cases[] = {
      {"shared string", Put::string, "hello", 0, "", CellType::text, "hello"},
      {"outer spaces kept", Put::string, "  padded  ", 0, "", CellType::text, "  padded  "},
      {"non-ASCII string", Put::string, umlauts, 0, "", CellType::text, umlauts},
      {"control character", Put::string, "bell\x07here", 0, "", CellType::text, "bell\x07here"},
      {"rich text runs", Put::rich, "plain", 0, "", CellType::text, "bold plain"},
      {"whole number", Put::number, "", 3, "", CellType::number, "3"},
      {"fraction", Put::number, "", -1234.5678, "", CellType::number, "-1234.5678"},
      {"third", Put::number, "", 1.0 / 3, "", CellType::number, "0.3333333333333333"},
      {"tiny number", Put::number, "", 0.00001, "", CellType::number, "1e-05"},
      {"large whole number", Put::number, "", 1e20, "", CellType::number, "100000000000000000000"},
      {"plain number format", Put::number, "", 3.5, "0.00", CellType::number, "3.5"},
      {"quoted letters in a format", Put::number, "", 5, "0 \"days\"", CellType::number, "5"},
      {"true", Put::boolean, "", 1, "", CellType::boolean, "True"},
      {"false", Put::boolean, "", 0, "", CellType::boolean, "False"},
      {"date, custom format", Put::datetime, "", 0, "yyyy-mm-dd", CellType::date, "2024-02-29"},
      {"date, built-in 14", Put::datetime, "", 0, "#14", CellType::date, "2024-02-29"},
      {"date with words", Put::datetime, "", 0, "dd \"de\" mmmm yyyy", CellType::date,
       "2024-02-29"},
      {"date-time, custom format", Put::datetime, "", 49530, "yyyy-mm-dd hh:mm:ss",
       CellType::datetime, "2024-02-29T13:45:30"},
      {"date-time at midnight, built-in 22", Put::datetime, "", 0, "#22", CellType::datetime,
       "2024-02-29T00:00:00"},
      {"date-time with milliseconds", Put::datetime, "", 49530.25, "yyyy-mm-dd hh:mm:ss.000",
       CellType::datetime, "2024-02-29T13:45:30.250000"},
      {"time only, built-in 21", Put::number, "", 0.75, "#21", CellType::time, "18:00:00"},
      {"time only, hh:mm:ss", Put::number, "", 0.5451388888888889, "hh:mm:ss", CellType::time,
       "13:05:00"},
      {"elapsed hours", Put::number, "", 1.5, "[h]:mm", CellType::time, "36:00:00"},
      {"formula, number result", Put::formula_number, "=1+2", 3, "", CellType::number, "3"},
      {"formula, string result", Put::formula_string, "=\"A\"&\"B\"", 0, "", CellType::text, "AB"},
      {"formatted blank", Put::blank, "", 0, "yyyy-mm-dd", CellType::empty, ""},
  };
  TempDir dir;
  const fs::path path = dir / "kinds.xlsx";
  {
    Writer writer(path);
    lxw_worksheet* sheet = writer.sheet("Kinds");
    lxw_row_t row = 0;
    // Case i goes to row i counted from 0; the reader numbers rows from 1, so the check below
    // starts at 1.
    for (const auto& c : cases) write_case(writer, sheet, row++, c);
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
  // These row numbers are positions in the table (7 the fraction, 13 true, 15 the first date), so
  // a case added before them shifts them.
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
    worksheet_write_string(sheet, 0, 0, "one", nullptr);
    worksheet_write_string(sheet, 0, 1, " two ", nullptr);
    worksheet_write_number(sheet, 1, 0, 2, nullptr);
    writer.save();
  }
  // Makes sure the fixture is what the test is about: had the library used shared strings, the
  // checks below would pass without touching inline ones.
  ASSERT_NE(part_of(path, "xl/worksheets/sheet1.xml").find("inlineStr"), std::string::npos);
  const auto tabs = vt::xlsx::xlsx_tabs(path);
  ASSERT_EQ(tabs.size(), 1u);
  // The second row has one cell and is padded to the width of the first.
  EXPECT_EQ(tabs[0].rows, (std::vector<std::vector<std::string>>{{"one", " two "}, {"2", ""}}));
}

TEST(XlsxReader, FollowsTheWorkbooksDateSystem) {
  // Both columns hold fixed serials, 0 and 1462.5. The two systems start 1462 days apart, so 1462
  // in the 1900 system is 1904-01-01, the day that serial 0 means in the 1904 system. The half is
  // noon.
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
      // Inserts straight after the element's name, which is why the attributes in the table begin
      // with a space.
      const auto at = xml.find("<workbookPr") + std::string("<workbookPr").size();
      return xml.insert(at, c.attribute);
    });
    // The expected flag is derived from the date column, so a case needs no field of its own for
    // it.
    EXPECT_EQ(vt::xlsx::Workbook(path).uses_1904_dates(), std::string(c.date) == "1904-01-01");
    const auto rows = read_rows(path);
    EXPECT_EQ(cell_at(rows, 1, 0).text, c.date);
    EXPECT_EQ(cell_at(rows, 1, 1).text, c.datetime);
  }
}

TEST(XlsxReader, ReadsStringsErrorsAndStylesOfHandWrittenParts) {
  // A shared string is referred to by its position, so the order of the four items matters to the
  // cells below, which ask for 0 to 3.
  const std::string shared =
      "<si><r><t>Hello</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> world</t></r></si>"
      "<si><t>\xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>TOUKYOU</t></rPh>"
      "<phoneticPr fontId=\"1\"/></si>"
      "<si><t>line_x000D_break</t></si>"
      "<si><t/></si>";
  // Style 1 is a custom date-time, 2 redefines built-in 14 as a plain number, 3 is built-in 14.
  const std::string styles =
      "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"d/m/yyyy h:mm\"/>"
      "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/></numFmts>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"164\"/></cellStyleXfs>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"14\"/></cellXfs>";
  // The s attribute counts the entries of cellXfs from 0. The entry in cellStyleXfs is a decoy
  // with a date format: a reader that counted it too would turn plain numbers into dates. An index
  // past the end, such as 9, is read as having no special format, and a value that does not parse
  // as a number is kept as text.
  const struct {
    const char* name;
    const char* cell;
    CellType type;
    std::string text;
  } cases[] = {
      {"rich text runs", "<c t=\"s\"><v>0</v></c>", CellType::text, "Hello world"},
      {"phonetic guide left out", "<c t=\"s\"><v>1</v></c>", CellType::text,
       "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {"escaped control character", "<c t=\"s\"><v>2</v></c>", CellType::text, "line\rbreak"},
      {"empty shared string", "<c t=\"s\"><v>3</v></c>", CellType::text, ""},
      {"inline runs",
       "<c t=\"inlineStr\"><is><r><t>in</t></r><r><t xml:space=\"preserve\"> line</t>"
       "</r></is></c>",
       CellType::text, "in line"},
      {"formula string", "<c t=\"str\"><f>A1&amp;\"x\"</f><v>Hello &amp; x</v></c>", CellType::text,
       "Hello & x"},
      {"boolean", "<c t=\"b\"><v>0</v></c>", CellType::boolean, "False"},
      {"error", "<c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", CellType::error, "#DIV/0!"},
      {"formula number", "<c><f>2*3</f><v>6</v></c>", CellType::number, "6"},
      {"formula not yet computed", "<c><f>2*3</f></c>", CellType::empty, ""},
      {"exponent literal", "<c><v>1.0E-3</v></c>", CellType::number, "0.001"},
      {"stored ISO date-time", "<c t=\"d\"><v>2024-02-29T10:00:00Z</v></c>", CellType::datetime,
       "2024-02-29T10:00:00"},
      {"stored ISO date", "<c t=\"d\"><v>2024-02-29</v></c>", CellType::date, "2024-02-29"},
      {"custom date-time style", "<c s=\"1\"><v>45351.25</v></c>", CellType::datetime,
       "2024-02-29T06:00:00"},
      {"redefined built-in format", "<c s=\"2\"><v>45351</v></c>", CellType::number, "45351"},
      {"unknown style", "<c s=\"9\"><v>7</v></c>", CellType::number, "7"},
      {"number that is not one", "<c><v>n/a</v></c>", CellType::text, "n/a"},
  };
  std::string row = "<row r=\"1\">";
  // The cells carry no reference, so each lands one column to the right of the one before, and a
  // case's position is its column.
  for (const auto& c : cases) row += c.cell;
  row += "</row>";
  TempDir dir;
  const fs::path path = dir / "hand.xlsx";
  write_zip(path, hand_made({row}, shared, styles));
  const auto rows = read_rows(path);
  std::size_t column = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Cell cell = cell_at(rows, 1, column++);
    EXPECT_EQ(cell.type, c.type);
    EXPECT_EQ(cell.text, c.text);
  }
}

TEST(XlsxReader, PlacesCellsByReferenceAndKeepsRowNumbers) {
  // Row 2 leaves gaps at A and C. The row after it has no number and must become 3. Row 6 has a
  // cell with a style and no value, row 7 one with white space only, and row 9 spells its column
  // in lower case.
  const std::string data =
      "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"D2\"><v>2</v></c><c><v>3</v></c></row>"
      "<row><c><v>4</v></c></row>"
      "<row r=\"5\"/>"
      "<row r=\"6\"><c r=\"C6\" s=\"0\"/></row>"
      "<row r=\"7\"><c r=\"A7\" t=\"str\"><v> \t </v></c></row>"
      "<row r=\"9\" spans=\"1:2\"><c r=\"b9\" t=\"inlineStr\"><is><t>end</t></is></c></row>";
  TempDir dir;
  const fs::path path = dir / "sparse.xlsx";
  write_zip(path, hand_made({data}));

  const auto rows = read_rows(path);
  std::vector<std::uint32_t> numbers;
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    numbers.push_back(row.number);
    widths.push_back(row.cells.size());
  }
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{2, 3, 5, 6, 7, 9}));
  // The width reaches to the last cell with a value: E in row 2 gives 5, while the styled but
  // empty C6 leaves row 6 at 0. White space counts as a value here, so row 7 has width 1.
  EXPECT_EQ(widths, (std::vector<std::size_t>{5, 1, 0, 0, 1, 2}));
  EXPECT_EQ(cell_at(rows, 2, 0).type, CellType::empty);
  EXPECT_EQ(cell_at(rows, 2, 3).text, "2");
  EXPECT_EQ(cell_at(rows, 2, 4).text, "3");  // the cell after D2 with no reference is E2

  // As tabs: blank rows (white space only) go, and rows are padded to the widest one.
  const auto tabs = vt::xlsx::xlsx_tabs(path);
  ASSERT_EQ(tabs.size(), 1u);
  // Rows 5, 6 and 7 are gone and the rest are 5 wide, the width of row 2.
  EXPECT_EQ(tabs[0].rows,
            (std::vector<std::vector<std::string>>{
                {"", "1", "", "2", "3"}, {"4", "", "", "", ""}, {"", "end", "", "", ""}}));
  EXPECT_EQ(tabs[0].row_count, 3u);
}

TEST(XlsxReader, TakesSheetOrderFromTheWorkbookNotThePartNames) {
  const std::string rels_ns = kRels;
  // Names and paths are deliberately unusual: the workbook is not called workbook.xml, the prefix
  // is rel instead of r, and targets are absolute, start with ./ or go through .. before they
  // reach the part. Only following the relationships leads to the right sheets.
  const Parts parts = {
      {"_rels/.rels", std::string("<Relationships xmlns=\"") + kPackageRels +
                          "\"><Relationship Id=\"rId1\" Type=\"" + rels_ns +
                          "/officeDocument\" Target=\"/xl/book.xml\"/></Relationships>"},
      {"xl/book.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:rel=\"" + rels_ns +
                          "\"><sheets><sheet name=\"Second\" sheetId=\"2\" rel:id=\"rId7\"/>"
                          "<sheet name=\"Chart\" sheetId=\"3\" rel:id=\"rId3\"/>"
                          "<sheet name=\"First\" sheetId=\"1\" rel:id=\"rId1\"/>"
                          "<sheet name=\"Hidden\" sheetId=\"4\" state=\"hidden\" rel:id=\"rId2\"/>"
                          "</sheets></workbook>"},
      {"xl/_rels/book.xml.rels", std::string("<Relationships xmlns=\"") + kPackageRels + "\">" +
                                     "<Relationship Id=\"rId1\" Type=\"" + rels_ns +
                                     "/worksheet\" Target=\"worksheets/../worksheets/sheet1.xml\"/>"
                                     "<Relationship Id=\"rId2\" Type=\"" +
                                     rels_ns +
                                     "/worksheet\" Target=\"./worksheets/sheet3.xml\"/>"
                                     "<Relationship Id=\"rId3\" Type=\"" +
                                     rels_ns +
                                     "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                                     "<Relationship Id=\"rId7\" Type=\"" +
                                     rels_ns +
                                     "/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
                                     "</Relationships>"},
      {"xl/worksheets/sheet1.xml",
       sheet_part("<row><c t=\"inlineStr\"><is><t>first</t></is></c></row>")},
      {"xl/worksheets/sheet2.xml",
       sheet_part("<row><c t=\"inlineStr\"><is><t>second</t></is></c></row>")},
      {"xl/worksheets/sheet3.xml",
       sheet_part("<row><c t=\"inlineStr\"><is><t>hidden</t></is></c></row>")},
      {"xl/chartsheets/sheet1.xml", "<chartsheet/>"},
  };
  TempDir dir;
  const fs::path path = dir / "order.xlsx";
  write_zip(path, parts);

  vt::xlsx::Workbook workbook(path);
  EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"Second", "First", "Hidden"}));
  // Indexes count worksheets alone: the chart sheet stands between Second and First but takes no
  // number, so First is 1.
  EXPECT_EQ(workbook.find_sheet("First"), 1u);
  // Sheet names are matched with case.
  EXPECT_EQ(workbook.find_sheet("first"), std::nullopt);
  EXPECT_EQ(workbook.find_sheet("Chart"), std::nullopt);
  const auto tabs = vt::xlsx::xlsx_tabs(path);
  ASSERT_EQ(tabs.size(), 3u);
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    SCOPED_TRACE(tabs[i].name);
    ASSERT_EQ(tabs[i].rows.size(), 1u);
    // Each sheet's single cell holds the sheet's name in lower case, so this proves that name and
    // part were paired correctly.
    std::string lower = tabs[i].name;
    lower[0] = static_cast<char>(std::tolower(lower[0]));
    EXPECT_EQ(tabs[i].rows[0], std::vector<std::string>{lower});
  }
}

TEST(XlsxReader, TabsLeaveOutBlankRowsAndEmptySheets) {
  TempDir dir;
  const fs::path path = dir / "tabs.xlsx";
  {
    Writer writer(path);
    lxw_worksheet* data = writer.sheet("Data");
    worksheet_write_string(data, 0, 0, "name", nullptr);
    worksheet_write_string(data, 0, 1, "qty", nullptr);
    worksheet_write_string(data, 1, 0, "pen", nullptr);
    worksheet_write_number(data, 1, 1, 2, nullptr);
    worksheet_write_string(data, 2, 0, "   ", nullptr);       // blank after trimming
    worksheet_write_string(data, 3, 1, "\xC2\xA0", nullptr);  // a no-break space alone
    worksheet_write_string(data, 5, 0, "ink", nullptr);       // after a gap of rows
    writer.sheet("Empty");
    // Has cells but nothing to show, a space and a formatted blank, so it must vanish just like
    // the sheet without cells.
    lxw_worksheet* blanks = writer.sheet("Blanks");
    worksheet_write_string(blanks, 0, 0, " ", nullptr);
    worksheet_write_blank(blanks, 1, 1, writer.number_format("0.00"));
    lxw_worksheet* more = writer.sheet("More");
    worksheet_write_boolean(more, 3, 2, 1, nullptr);
    writer.save();
  }
  const auto tabs = vt::xlsx::xlsx_tabs(path);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].name, "Data");
  EXPECT_EQ(tabs[0].rows,
            (std::vector<std::vector<std::string>>{{"name", "qty"}, {"pen", "2"}, {"ink", ""}}));
  EXPECT_EQ(tabs[1].name, "More");
  // Empty columns on the left stay, so the value keeps its place in column C, while the three
  // empty rows above it are dropped.
  EXPECT_EQ(tabs[1].rows, (std::vector<std::vector<std::string>>{{"", "", "True"}}));

  vt::xlsx::ReadOptions options;
  // Limits the rows that are kept, not those that are counted: two of the three are stored and
  // row_count still says 3, so a caller can tell that something was cut.
  options.max_tab_rows = 2;
  const auto cut = vt::xlsx::xlsx_tabs(path, options);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].rows.size(), 2u);
  EXPECT_EQ(cut[0].row_count, 3u);
}

TEST(XlsxReader, StopsStreamingWhenTheVisitorSaysSo) {
  std::string data;
  for (int i = 1; i <= 50; ++i)
    data += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i) + "</v></c></row>";
  TempDir dir;
  const fs::path path = dir / "long.xlsx";
  write_zip(path, hand_made({data, data}));
  vt::xlsx::Workbook workbook(path);
  int calls = 0;
  // The comma expression counts the call and then answers: rows 1 and 2 ask to go on, row 3 says
  // stop, and it has been counted by then.
  workbook.for_each_row(1, [&](std::uint32_t number, const Row&) { return ++calls, number < 3; });
  EXPECT_EQ(calls, 3);
  // With two sheets, 2 is the first index past the end. This is a caller's mistake and raises
  // std::out_of_range, not the reader's own Error.
  EXPECT_THROW(workbook.for_each_row(2, [](std::uint32_t, const Row&) { return true; }),
               std::out_of_range);
  // The workbook stays usable after an early stop.
  calls = 0;
  // Starts from the first row again and reads all 50, on the sheet that was not touched before.
  workbook.for_each_row(0, [&](std::uint32_t, const Row&) { return ++calls, true; });
  EXPECT_EQ(calls, 50);
}

void write_small_workbook(const fs::path& path) {
  Writer writer(path);
  lxw_worksheet* sheet = writer.sheet("Data");
  for (lxw_row_t r = 0; r < 200; ++r)
    worksheet_write_string(sheet, r, 0, "some text to fill", nullptr);
  writer.save();
}

TEST(XlsxReader, RefusesBrokenWorkbooksWithAClearError) {
  const std::string rels = kRels;
  // Each `make` gets a path in a fresh directory, and `message` is matched anywhere in the error's
  // text.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;  // writes the file (or not)
    const char* message;                        // part of the error's text
  } cases[] = {
      {"missing file", [](const fs::path&) {}, "cannot open workbook"},
      {"plain text", [](const fs::path& p) { vt::test::write_file(p, "name,qty\npen,2\n"); },
       "Not a zip archive"},
      {"empty file", [](const fs::path& p) { vt::test::write_file(p, ""); }, "Not a zip archive"},
      {"zip without a workbook",
       [](const fs::path& p) {
         write_zip(p, {{"readme.txt", "hi"}});
       },
       "no workbook part"},
      {"cut in half",
       [](const fs::path& p) {
         write_small_workbook(p);
         const std::string bytes = vt::test::read_file(p);
         // A zip keeps its directory at the end, so the first half begins like an archive but
         // cannot be opened as one.
         vt::test::write_file(p, bytes.substr(0, bytes.size() / 2));
       },
       "cannot open workbook"},
      {"unclosed sheet XML",
       [](const fs::path& p) {
         // hand_made inserts this text as it is, so the row left open makes the whole part
         // malformed.
         Parts parts = hand_made({"<row><c><v>1</v></c>"});
         write_zip(p, parts);
       },
       "malformed XML"},
      {"external entity",
       [](const fs::path& p) {
         // A real file with known content beside the workbook, so that the check at the end can
         // tell whether it was ever read into an error message.
         const fs::path secret = p.parent_path() / "secret.txt";
         vt::test::write_file(secret, "top secret");
         Parts parts = hand_made({"<row><c t=\"str\"><v>&e;</v></c></row>"});
         // The document type must come before the root element, and an XML declaration is allowed
         // only at the very start. So the part's own declaration is cut off and a new beginning is
         // put in front of <worksheet.
         parts[0].second =
             "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e SYSTEM \"file://" +
             secret.string() + "\">]>" + parts[0].second.substr(parts[0].second.find("<worksheet"));
         write_zip(p, parts);
       },
       "document type declaration"},
      {"entity expansion",
       [](const fs::path& p) {
         Parts parts = hand_made({"<row><c t=\"str\"><v>&c;</v></c></row>"});
         // Each entity repeats the one before: a is 10 characters, b is 5 times that, c is 250.
         parts[0].second =
             "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">"
             "<!ENTITY c \"&b;&b;&b;&b;&b;\">]>" +
             parts[0].second.substr(parts[0].second.find("<worksheet"));
         write_zip(p, parts);
       },
       "cannot read xl/worksheets/sheet1.xml"},
      {"shared string out of range",
       [](const fs::path& p) {
         // The list holds one string, so index 5 points past its end.
         write_zip(p, hand_made({"<row><c t=\"s\"><v>5</v></c></row>"}, "<si><t>only</t></si>"));
       },
       "shared string 5"},
      {"column past XFD",
       [](const fs::path& p) {
         // XFD is column 16384, the last one the format allows, and XFE is the next.
         write_zip(p, hand_made({"<row><c r=\"XFE1\"><v>1</v></c></row>"}));
       },
       "bad cell reference \"XFE1\""},
      {"bad row number",
       [](const fs::path& p) { write_zip(p, hand_made({"<row r=\"x\"><c><v>1</v></c></row>"})); },
       "bad row number \"x\""},
      {"sheet part missing",
       [](const fs::path& p) {
         Parts parts = hand_made({"<row/>"});
         // Erases the sheet while the workbook and its relationships still name it.
         parts.erase(parts.begin());
         write_zip(p, parts);
       },
       "xl/worksheets/sheet1.xml in the workbook: the part is missing"},
      {"sheet without a relationship",
       [=](const fs::path& p) {
         // There is no relationships part at all, so rId9 leads nowhere. The namespace is captured
         // by copy, which is why this lambda uses [=].
         write_zip(p,
                   {{"xl/workbook.xml",
                     std::string("<workbook xmlns:r=\"") + rels +
                         "\"><sheets><sheet name=\"Lost\" r:id=\"rId9\"/></sheets></workbook>"}});
       },
       "sheet \"Lost\" has no part"},
      {"damaged compressed data",
       [](const fs::path& p) {
         std::string data;
         // The multiplication scatters the values, so the rows do not pack down to a few bytes and
         // the part stays long enough to damage in the middle.
         for (int i = 0; i < 4000; ++i)
           data += "<row><c><v>" + std::to_string(i * 7919 % 10007) + "</v></c></row>";
         write_zip(p, hand_made({data}));
         std::string bytes = vt::test::read_file(p);
         // The sheet is the first entry, so the first match is its name in the header right before
         // the data; 200 bytes further lies within the compressed stream.
         const auto at = bytes.find("xl/worksheets/sheet1.xml") + 200;
         // XOR with a value other than zero changes each of the 64 bytes for certain.
         for (std::size_t i = at; i < at + 64; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
         vt::test::write_file(p, bytes);
       },
       "cannot read xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "broken.xlsx";
    c.make(path);
    try {
      vt::xlsx::xlsx_tabs(path);
      // Only reached when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const vt::xlsx::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Applies to all cases but matters for the external entity: the content of the file beside
      // the workbook must not surface in the message.
      EXPECT_EQ(std::string(e.what()).find("top secret"), std::string::npos);
    }
  }
}

TEST(XlsxReader, RefusesPartsThatUnpackPastTheCap) {
  // Two mebibytes of white space pack into a few kilobytes: the shape of a zip bomb.
  TempDir dir;
  const fs::path path = dir / "bomb.xlsx";
  // 2 << 20 is 2097152 spaces. They stand between the row and the end of the sheet data, where
  // white space has no meaning, so the sheet is valid and just large.
  write_zip(path, hand_made({"<row><c><v>1</v></c></row>" + std::string(2 << 20, ' ')}));
  // Checks the fixture itself: the packed file must be small, so that only a limit on the unpacked
  // size can catch it.
  ASSERT_LT(fs::file_size(path), 100'000u);

  // Under the default limit the same file reads normally, which shows that the refusal below comes
  // from the cap.
  EXPECT_EQ(vt::xlsx::xlsx_tabs(path).size(), 1u);
  vt::xlsx::ReadOptions options;
  // 1048576 bytes, half of what the sheet unpacks to.
  options.max_entry_bytes = 1 << 20;
  try {
    vt::xlsx::xlsx_tabs(path, options);
    ADD_FAILURE() << "no error";
  } catch (const vt::xlsx::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read xl/worksheets/sheet1.xml in the workbook: it unpacks to more than "
              "1048576 bytes");
  }
}

TEST(XlsxReader, RefusesToHoldMoreCellsThanTheCap) {
  // Each row is a few bytes of XML but, reaching column XFD, 16384 cells once padded.
  std::string data;
  // Three rows with one cell each in column XFD: 3 * 16384 = 49152 cells for each sheet once
  // padded.
  for (int r = 1; r <= 3; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) +
            "\"><v>1</v></c></row>";
  }
  TempDir dir;
  const fs::path path = dir / "wide.xlsx";
  write_zip(path, hand_made({data, data}));

  vt::xlsx::ReadOptions options;
  // The cap covers all sheets together: one sheet's 49152 cells stay below 65536, two make 98304.
  options.max_tab_cells = 16384 * 4;  // the first sheet fits, the second does not
  EXPECT_THROW(vt::xlsx::xlsx_tabs(path, options), vt::xlsx::Error);
  // Rows past this limit do not count as held: 2 rows in each of 2 sheets make exactly 65536
  // cells, and reaching the cap is still allowed.
  options.max_tab_rows = 2;
  const auto tabs = vt::xlsx::xlsx_tabs(path, options);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[1].rows.size(), 2u);
  EXPECT_EQ(tabs[1].rows[0].size(), 16384u);
  // The only value stands in the last column, so the padding before it must be complete.
  EXPECT_EQ(tabs[1].rows[0].back(), "1");
  EXPECT_EQ(tabs[1].row_count, 3u);
}

}  // namespace
