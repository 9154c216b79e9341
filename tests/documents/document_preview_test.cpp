/*
 * Checks the preview of a document: the text, table rows, counts and cut marks that preview()
 * returns for text formats and workbooks. Each preview test writes a file to a temporary folder,
 * calls preview() with a path, format, id, file name and sheet index, and inspects the JSON. The
 * limits on rows, characters and bytes read are tested at or just past their edges. The tests at
 * the end call the CSV and text decoding helpers directly, for input that is easier to check
 * without a file.
 */
#include "documents/document_preview.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "formats/csv_text.hpp"
#include "formats/text_decoding.hpp"
#include "formats/xlsx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::xlsx_fixtures::edit_part;
using test::xlsx_fixtures::Writer;

// Takes vectors of strings so that rows stay arrays. Written as nested Json braces, a row of two
// cells such as {"a", "b"} could be taken for a key and its value, as in Json{{"name", "x"}}.
Json rows_of(std::initializer_list<std::vector<std::string>> rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(r);
  return out;
}

// Writes a header and then the data rows, so data row i is at index i of the preview: row 500
// holds 500 and 250000.
std::string numbered_csv(int data_rows) {
  std::string text = "n,square\n";
  for (int i = 1; i <= data_rows; ++i)
    text += std::to_string(i) + "," + std::to_string(i * i) + "\n";
  return text;
}

TEST(Preview, EachTextFormatFromASmallFile) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    const char* format;
    Json text;  // expected `text`
    Json rows;  // expected `rows` (null when no table)
    int row_count;
    bool text_format_json;
  };
  // Both texts contain NUL bytes, so their lengths are given explicitly. In the big endian one,
  // the halves D83D and DE00 combine to U+1F600, which is F0 9F 98 80 in UTF-8.
  const std::string utf16le("\xFF\xFEh\0i\0 \0\xE9\0", 10);
  const std::string utf16be("\xFE\xFF\0h\0i\xD8\x3D\xDE\x00", 10);
  // The row count leaves out the header, and rows with nothing but blanks are dropped, so the
  // quoted example counts 2. In "a,b;c" the first line has one of each delimiter, while the whole
  // text has two commas to one semicolon; the comma is used. A CSV without any filled cell falls
  // back to its text with null rows. JSON that cannot be parsed is shown unchanged.
  const Case cases[] = {
      {"semicolon csv", "a.csv", "a;b;c\n1;2;3\n", "csv", "",
       rows_of({{"a", "b", "c"}, {"1", "2", "3"}}), 1, false},
      {"comma wins over semicolon when more", "b.csv", "a,b;c\n1,2\n", "csv", "",
       rows_of({{"a", "b;c"}, {"1", "2"}}), 1, false},
      {"tsv", "c.tsv", "x\ty,z\n1\t2\n", "tsv", "", rows_of({{"x", "y,z"}, {"1", "2"}}), 1, false},
      {"quotes, blank rows, CR LF", "d.csv",
       "name,note\r\n\"Smith, J\",\"said \"\"hi\"\"\nthen left\"\r\n ,  \r\n\r\nlast,row", "csv", "",
       rows_of({{"name", "note"}, {"Smith, J", "said \"hi\"\nthen left"}, {"last", "row"}}), 2,
       false},
      {"csv of blank cells only shows the text", "e.csv", " , \n,,\n", "csv", " , \n,,\n",
       nullptr, 0, false},
      {"json re-indented, key order and non-ASCII kept", "f.json",
       "{\"z\":1,\"a\":[true,null],\"s\":\"caf\xC3\xA9\"}", "json",
       "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null\n  ],\n  \"s\": \"caf\xC3\xA9\"\n}",
       nullptr, 0, true},
      {"ndjson values apart by an empty line", "g.ndjson", "{\"a\":1}\n\n[2]\n", "ndjson",
       "{\n  \"a\": 1\n}\n\n[\n  2\n]", nullptr, 0, true},
      {"broken json shown as it is", "h.json", "{\"a\": ", "json", "{\"a\": ", nullptr, 0, false},
      {"utf-8 byte order mark dropped", "i.txt", "\xEF\xBB\xBFhello", "txt", "hello", nullptr, 0,
       false},
      {"utf-16 little endian", "j.txt", utf16le, "txt", "hi \xC3\xA9", nullptr, 0, false},
      {"utf-16 big endian with a surrogate pair", "k.md", utf16be, "md", "hi\xF0\x9F\x98\x80",
       nullptr, 0, false},
      {"undecodable bytes replaced", "l.py", "a\xFF" "b", "code", "a\xEF\xBF\xBD" "b", nullptr, 0,
       false},
      {"html as text", "m.html", "<p>x</p>", "html", "<p>x</p>", nullptr, 0, false},
      {"pdf answers its size only", "n.pdf", "%PDF-1.4 ...", "pdf", "", nullptr, 0, false},
      {"image answers its size only", "o.png", "\x89PNG", "image", "", nullptr, 0, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.file;
    test::write_file(path, c.bytes);
    const Json p = preview(path, c.format, "loc_1", c.file, 0);
    EXPECT_EQ(p["document_id"], "loc_1");
    EXPECT_EQ(p["format"], c.format);
    EXPECT_EQ(p["filename"], c.file);
    EXPECT_EQ(p["status"], "ready");
    EXPECT_TRUE(p["schema"].is_null());
    EXPECT_EQ(p["text"], c.text);
    EXPECT_EQ(p["rows"], c.rows);
    EXPECT_EQ(p["row_count"], c.row_count);
    EXPECT_EQ(p["truncated"], false);
    EXPECT_EQ(p["rows_truncated"], false);
    EXPECT_EQ(p["size_bytes"], c.bytes.size());
    // The key is present just when the text was parsed and laid out as JSON, so broken JSON lacks
    // it.
    EXPECT_EQ(p.contains("text_format"), c.text_format_json);
    if (c.text_format_json) EXPECT_EQ(p["text_format"], "json");
    EXPECT_FALSE(p.contains("tabs"));
  }
}

TEST(Preview, KeysComeInTheirFixedOrder) {
  TempDir dir;
  test::write_file(dir / "a.json", "{}");
  const Json p = preview(dir / "a.json", "json", "loc_1", "a.json", 0);
  // Collected by iterating, since the order of the keys is what is tested, not their values.
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"document_id", "format", "filename", "status",
                                            "schema", "text", "rows", "row_count", "truncated",
                                            "rows_truncated", "size_bytes", "text_format"}));
}

TEST(Preview, LongTablesAndTextsAreCut) {
  TempDir dir;
  test::write_file(dir / "rows.csv", numbered_csv(1000));
  const Json table = preview(dir / "rows.csv", "csv", "loc_1", "rows.csv", 0);
  // The header plus 500 data rows are shown, while row_count still reports the full 1000.
  EXPECT_EQ(table["rows"].size(), 501u);
  EXPECT_EQ(table["rows"][500], (Json{"500", "250000"}));
  EXPECT_EQ(table["row_count"], 1000);
  EXPECT_EQ(table["rows_truncated"], true);

  // Exactly at the limit: as many rows are shown as above, but nothing was left out, so the cut
  // mark must stay false.
  test::write_file(dir / "exact.csv", numbered_csv(500));
  const Json exact = preview(dir / "exact.csv", "csv", "loc_1", "exact.csv", 0);
  EXPECT_EQ(exact["rows"].size(), 501u);
  EXPECT_EQ(exact["rows_truncated"], false);

  // Characters are counted, not bytes: 200000 two-byte letters fit, one more is cut.
  std::string letters;
  for (int i = 0; i < 200001; ++i) letters += "\xC3\xA9";
  test::write_file(dir / "long.md", letters);
  const Json text = preview(dir / "long.md", "md", "loc_1", "long.md", 0);
  // 200000 letters of two bytes each.
  EXPECT_EQ(text["text"].get<std::string>().size(), 400000u);
  EXPECT_EQ(text["truncated"], true);
}

TEST(Preview, FilesPastTheReadLimit) {
  TempDir dir;
  // JSON larger than the read limit cannot be parsed from its head: plain text, cut.
  std::string big = "[";
  while (big.size() < kPreviewReadBytes + 1000) big += "\"abcdefghij\", ";
  // Closing the array makes the whole file valid JSON, so the missing text_format can come only
  // from reading part of it.
  big += "1]";
  test::write_file(dir / "big.json", big);
  const Json json = preview(dir / "big.json", "json", "loc_1", "big.json", 0);
  EXPECT_FALSE(json.contains("text_format"));
  // The content is ASCII, so cutting by bytes here equals cutting by characters.
  EXPECT_EQ(json["text"], big.substr(0, kPreviewChars));
  EXPECT_EQ(json["truncated"], true);
  // The size is that of the whole file, not of the part that was read.
  EXPECT_EQ(json["size_bytes"], big.size());

  // A CSV cut by the read limit: the piece of a line at the cut is no row, and the table says
  // it was cut even when fewer than 501 rows were shown.
  const std::string line = std::string(100000, 'x') + "," + std::string(99999, 'y') + "\n";
  std::string csv = "a,b\n";
  while (csv.size() < kPreviewReadBytes + 50) csv += line;
  test::write_file(dir / "big.csv", csv);
  // The 4 is the length of the header line "a,b\n". Each data line is 200001 bytes, and the
  // integer division drops the piece at the cut.
  const std::size_t whole_lines = (kPreviewReadBytes - 4) / line.size();
  const Json table = preview(dir / "big.csv", "csv", "loc_1", "big.csv", 0);
  EXPECT_EQ(table["row_count"], whole_lines);
  EXPECT_EQ(table["rows"].size(), whole_lines + 1);
  // A last cell of full length shows that the broken line was not taken in as a row.
  EXPECT_EQ(table["rows"].back()[1], std::string(99999, 'y'));
  EXPECT_EQ(table["rows_truncated"], true);
}

TEST(Preview, UnreadableFileThrows) {
  TempDir dir;
  // Failures reach the caller as exceptions instead of a preview with an error status.
  EXPECT_THROW(preview(dir / "missing.txt", "txt", "loc_1", "missing.txt", 0), std::exception);
  test::write_file(dir / "broken.xlsx", "not a zip");
  EXPECT_THROW(preview(dir / "broken.xlsx", "xlsx", "loc_1", "broken.xlsx", 0), std::exception);
}

// A workbook with every kind of cell the preview shows, on a first sheet "Data", an empty
// second sheet, and a third sheet "More".
void write_workbook(const fs::path& path, bool empty_middle_sheet = true) {
  Writer w(path);
  lxw_worksheet* data = w.sheet("Data");
  lxw_worksheet* empty = w.sheet("Empty");
  lxw_worksheet* more = w.sheet("More");
  lxw_format* date = w.number_format("yyyy-mm-dd");
  lxw_format* stamp = w.number_format("yyyy-mm-dd hh:mm:ss.000");
  // Number format 14 is a built-in date format, known by its number and not by a pattern such as
  // yyyy-mm-dd. It checks that dates are recognised that way too.
  lxw_format* builtin = w.builtin_format(14);
  lxw_format* clock = w.number_format("hh:mm:ss");
  const char* header[] = {"text", "whole", "fraction", "flag", "date", "stamp", "formula",
                          "builtin", "time"};
  for (int c = 0; c < 9; ++c) worksheet_write_string(data, 0, c, header[c], nullptr);
  worksheet_write_string(data, 1, 0, "shared", nullptr);
  worksheet_write_number(data, 1, 1, 3.0, nullptr);
  // Must come out as "0.1", without the extra digits of its binary value.
  worksheet_write_number(data, 1, 2, 0.1, nullptr);
  worksheet_write_boolean(data, 1, 3, 1, nullptr);
  lxw_datetime d = {2024, 2, 29, 0, 0, 0};
  worksheet_write_datetime(data, 1, 4, &d, date);
  // The quarter second appears as six digits, .250000, in the expected text.
  lxw_datetime t = {2024, 2, 29, 13, 5, 7.25};
  worksheet_write_datetime(data, 1, 5, &t, stamp);
  // The result is stored next to the formula: B2 is 3, so 6. The preview shows that result and not
  // the formula.
  worksheet_write_formula_num(data, 1, 6, "=B2*2", nullptr, 6);
  // 45351 is the day number of 2024-02-29 in the default 1900 date system.
  worksheet_write_number(data, 1, 7, 45351, builtin);
  // 785 minutes out of 1440 is a fraction below one day, so the preview shows 13:05:00 without a
  // date.
  worksheet_write_number(data, 1, 8, (13 * 60 + 5) / 1440.0, clock);  // a time of day alone
  worksheet_write_string(data, 2, 0, "shared", nullptr);  // the same shared string again
  worksheet_write_boolean(data, 2, 3, 0, nullptr);
  worksheet_write_string(data, 3, 0, "  ", nullptr);  // a blank row: dropped
  // With a cell in it, the middle sheet becomes a tab and the sheets after it move up by one
  // index.
  if (!empty_middle_sheet) worksheet_write_string(empty, 0, 0, "now filled", nullptr);
  worksheet_write_string(more, 0, 0, "only", nullptr);
  w.save();
}

TEST(PreviewWorkbook, CellsAsTextAndTabs) {
  TempDir dir;
  const fs::path path = dir / "book.xlsx";
  write_workbook(path);
  const Json p = preview(path, "xlsx", "loc_1", "book.xlsx", 0);
  EXPECT_EQ(p["rows"],
            rows_of({{"text", "whole", "fraction", "flag", "date", "stamp", "formula", "builtin", "time"},
                     {"shared", "3", "0.1", "True", "2024-02-29", "2024-02-29T13:05:07.250000",
                      "6", "2024-02-29", "13:05:00"},
                     {"shared", "", "", "False", "", "", "", "", ""}}));
  // Four rows were written; the header is not counted and the blank one is dropped.
  EXPECT_EQ(p["row_count"], 2);
  EXPECT_EQ(p["rows_truncated"], false);
  EXPECT_EQ(p["size_bytes"], fs::file_size(path));
  EXPECT_EQ(p["tabs"], (Json{"Data", "More"}));  // the empty sheet is left out
  EXPECT_EQ(p["tab"], 0);
}

TEST(PreviewWorkbook, TabIsClampedAndOneSheetHasNoTabs) {
  TempDir dir;
  const fs::path three = dir / "three.xlsx";
  write_workbook(three, false);
  struct Case {
    long asked;
    int shown;
    const char* first_cell;
  };
  // With three tabs the valid indexes are 0 to 2, so 7 is brought down to 2 and -3 up to 0. The
  // first cell proves that the matching sheet was read, not merely reported.
  for (const Case& c : {Case{7, 2, "only"}, Case{-3, 0, "text"}, Case{1, 1, "now filled"}}) {
    SCOPED_TRACE(c.asked);
    const Json p = preview(three, "xlsx", "loc_1", "three.xlsx", c.asked);
    EXPECT_EQ(p["tabs"], (Json{"Data", "Empty", "More"}));
    EXPECT_EQ(p["tab"], c.shown);
    EXPECT_EQ(p["rows"][0][0], c.first_cell);
  }

  const fs::path one = dir / "one.xlsx";
  {
    Writer w(one);
    lxw_worksheet* s = w.sheet("Only");
    worksheet_write_string(s, 0, 0, "h", nullptr);
    w.sheet("Blank");
    w.save();
  }
  // The blank sheet does not count, which leaves a single sheet. The tab keys are then omitted,
  // and asking for tab 4 still shows that sheet.
  const Json p = preview(one, "xlsx", "loc_1", "one.xlsx", 4);
  EXPECT_FALSE(p.contains("tabs"));
  EXPECT_FALSE(p.contains("tab"));
  EXPECT_EQ(p["rows"], rows_of({{"h"}}));
  // The one row is the header, so there are no data rows.
  EXPECT_EQ(p["row_count"], 0);
}

TEST(PreviewWorkbook, LongSheetIsCutAndDatesFollowThe1904System) {
  TempDir dir;
  const fs::path path = dir / "long.xlsx";
  {
    Writer w(path);
    lxw_worksheet* s = w.sheet("Long");
    lxw_format* date = w.number_format("d mmm yyyy");
    // Day 0 in a date format shows which date system is in use: it is 1904-01-01 in the 1904
    // system.
    worksheet_write_number(s, 0, 0, 0, date);
    // The value equals the row index, so index 500 must show "500".
    for (int r = 1; r <= 600; ++r) worksheet_write_number(s, r, 0, r, nullptr);
    w.save();
  }
  // Switches the finished workbook to the 1904 system by editing its XML. The 11 is the length of
  // "<workbookPr", so the attribute lands right after the element name.
  edit_part(path, "xl/workbook.xml", [](std::string xml) {
    return xml.insert(xml.find("<workbookPr") + 11, " date1904=\"1\"");
  });
  const Json p = preview(path, "xlsx", "loc_1", "long.xlsx", 0);
  EXPECT_EQ(p["rows"].size(), 501u);
  // The cell's own pattern is "d mmm yyyy", yet the preview writes dates in year-month-day form.
  EXPECT_EQ(p["rows"][0][0], "1904-01-01");
  EXPECT_EQ(p["rows"][500][0], "500");
  EXPECT_EQ(p["row_count"], 600);
  EXPECT_EQ(p["rows_truncated"], true);
}

TEST(CsvText, ParsesQuotesLikeSpreadsheetPrograms) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<CsvRow> rows;
  };
  // A quote has its special meaning only at the start of a cell; elsewhere it is an ordinary
  // character. An empty line yields a row with no cells, which differs from a row with one empty
  // cell. Input that ends inside quotes is accepted, and the open cell takes the rest, delimiters
  // and line breaks included.
  const Case cases[] = {
      {"quote inside an unquoted cell is kept", "a\"b,c", {{"a\"b", "c"}}},
      {"text after a closing quote joins the cell", "\"ab\"cd,e", {{"abcd", "e"}}},
      {"empty line is an empty row", "a\n\nb", {{"a"}, {}, {"b"}}},
      {"trailing delimiter gives an empty cell", "a,\n", {{"a", ""}}},
      {"lone CR ends a line", "a\rb", {{"a"}, {"b"}}},
      {"unterminated quote runs to the end", "\"a,b\nc", {{"a,b\nc"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvRow> rows;
    parse_csv(c.text, ',', [&](CsvRow& row) {
      rows.push_back(row);
      return true;
    });
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(CsvText, WritesMinimalQuotingWithCrLf) {
  // Cells are quoted when they hold a comma, a quote or a line break, and inner quotes are
  // doubled. The empty last cell needs no quotes because the comma before it already marks it.
  EXPECT_EQ(csv_line({"a", "b,c", "say \"x\"", "two\nlines", ""}),
            "a,\"b,c\",\"say \"\"x\"\"\",\"two\nlines\",\r\n");
  // A single empty cell is quoted, since otherwise its line would look the same as the line of a
  // row without cells.
  EXPECT_EQ(csv_line({""}), "\"\"\r\n");
  EXPECT_EQ(csv_line({}), "\r\n");
}

TEST(TextDecoding, ReplacesBrokenSequencesAndCountsCharacters) {
  // E2 82 is the valid beginning of a three-byte character, so the two bytes together give one
  // replacement mark.
  EXPECT_EQ(decode_text("\xE2\x82"), "\xEF\xBF\xBD");          // cut sequence
  // ED cannot be followed by A0 in valid UTF-8, so here the bytes are replaced one by one, giving
  // three marks.
  EXPECT_EQ(decode_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // After the byte order mark FF FE, the remaining bytes form the unit D83D, which has no second
  // half.
  EXPECT_EQ(decode_text(std::string("\xFF\xFE\x3D\xD8", 4)), "\xEF\xBF\xBD");  // lone high half
  EXPECT_TRUE(utf8::is_valid("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  // C0 AF is an overlong form of the slash, 2F, which UTF-8 forbids.
  EXPECT_FALSE(utf8::is_valid("\xC0\xAF"));
  EXPECT_EQ(utf8::count_chars("caf\xC3\xA9"), 4u);
  bool cut = false;
  // Four characters take five bytes here. The two-byte letter is kept whole, and cut is set
  // because the s was left off.
  EXPECT_EQ(utf8::first_chars("caf\xC3\xA9s", 4, &cut), "caf\xC3\xA9");
  EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace vt::server
