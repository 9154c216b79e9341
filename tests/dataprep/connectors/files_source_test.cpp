/*
 * Checks how files become tables: read_into picks a reader from the extension or the format
 * setting, finds the file through the home folder and fills a named table. Text and JSON cases run
 * from one list, each in a home folder of its own; Parquet and Excel have their own tests because
 * their files must first be built. The last tests look at where intermediate copies go and at the
 * path rules by themselves. Expected rows are written as JSON and compared with the table's
 * content, including column names and nulls.
 */
#include "dataprep/connectors/files_source.hpp"

#include <xlsxwriter.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dataprep/connectors/file_paths.hpp"
#include "dataprep/connectors/files_fixture.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {
namespace {

using connectors::read_into;

struct FixtureFile {
  std::string path;  // below the home folder
  std::string data;
};

struct ReadCase {
  std::string name;
  std::vector<FixtureFile> files;
  std::string path;       // as the step gives it
  std::string settings;   // JSON
  // A default value sets no limit.
  RowCap cap;
  // Holds one of two things, told apart by the flag below; an empty list also means that the table
  // must have the placeholder column.
  std::string rows;       // JSON list, or the error sentence when `fails`
  bool fails = false;
};

// Kept apart and joined with + because a hex escape takes in all hex digits that follow: written
// in one literal, the a of a header would become part of the last byte.
const std::string kBom = "\xEF\xBB\xBF";

class FilesSourceTest : public FilesTest {};

// Covers reader choice, header and type detection, where JSON records are looked for, and the
// error sentences. Several cases add a decoy file, such as a1.csv beside a[1].csv, which would be
// read if the path were taken as a pattern.
TEST_F(FilesSourceTest, ReadsEveryTextFormatIntoRows) {
  const std::vector<ReadCase> cases = {
      {"csv with header and types", {{"a.csv", "a,b\n1,x\n2,y\n"}}, "a.csv", "{}", {},
       R"([{"a": 1, "b": "x"}, {"a": 2, "b": "y"}])"},
      {"tsv detected by the reader", {{"report.tsv", "a\tb\n1\tx\n"}}, "report.tsv", "{}", {}, R"([{"a": 1, "b": "x"}])"},
      {"delimiter and skipped lines", {{"s.csv", "exported by x\na;b\n1;2\n"}}, "s.csv",
       R"({"delimiter": ";", "skip": "1"})", {}, R"([{"a": 1, "b": 2}])"},
      {"byte-order mark before the header", {{"bom.csv", kBom + "a,b\n1,2\n"}}, "bom.csv", "{}", {},
       R"([{"a": 1, "b": 2}])"},
      {"no extension reads as csv", {{"plain", "a,b\n1,2\n"}}, "plain", "{}", {}, R"([{"a": 1, "b": 2}])"},
      {"short lines padded with null", {{"p.csv", "a,b,c\n1,2,3\n4,5\n"}}, "p.csv", "{}", {},
       R"([{"a": 1, "b": 2, "c": 3}, {"a": 4, "b": 5, "c": null}])"},
      {"format overrides the extension", {{"data.txt", "{\"a\": 1}\n{\"a\": 2}\n"}}, "data.txt",
       R"({"format": " NDJSON "})", {}, R"([{"a": 1}, {"a": 2}])"},
      {"preview cap on csv", {{"many.csv", "a\n1\n2\n3\n4\n5\n"}}, "many.csv", "{}", RowCap(2), R"([{"a": 1}, {"a": 2}])"},
      {"ndjson records with different keys", {{"r.ndjson", "{\"a\": 1}\n{\"b\": \"x\"}\n"}}, "r.ndjson", "{}", {},
       R"([{"a": 1, "b": null}, {"a": null, "b": "x"}])"},
      {"jsonl is ndjson", {{"r.jsonl", "{\"a\": 1}\n"}}, "r.jsonl", "{}", {}, R"([{"a": 1}])"},
      {"json array after white space", {{"arr.json", "  \n [{\"a\": 1}, {\"a\": 2, \"b\": true}]"}}, "arr.json", "{}",
       {}, R"([{"a": 1, "b": null}, {"a": 2, "b": true}])"},
      {"json array after a byte-order mark", {{"bom.json", kBom + "[{\"a\": 1}]"}}, "bom.json", "{}", {},
       R"([{"a": 1}])"},
      {"json object with a byte-order mark", {{"bomo.json", kBom + "{\"a\": 1}"}}, "bomo.json", "{}", {},
       R"([{"a": 1}])"},
      {"json object: first list of objects", {{"o.json", R"({"meta": {"n": 2}, "items": [{"a": 1}, {"a": 2}]})"}},
       "o.json", "{}", {}, R"([{"a": 1}, {"a": 2}])"},
      {"json object of scalars is one record", {{"one.json", R"({"a": 1, "b": "x"})"}}, "one.json", "{}", {},
       R"([{"a": 1, "b": "x"}])"},
      {"json list of numbers is skipped for the object", {{"skip.json", R"({"ids": [1, 2], "rows": [{"a": 1}]})"}},
       "skip.json", "{}", {}, R"([{"a": 1}])"},
      {"json scalar gives no rows", {{"n.json", "5"}}, "n.json", "{}", {}, "[]"},
      {"records_path walks the keys", {{"deep.json", R"({"data": {"list": [{"a": 1}, {"a": 2}]}})"}}, "deep.json",
       R"({"records_path": "data.list"})", {}, R"([{"a": 1}, {"a": 2}])"},
      {"records_path on an array file parses it whole", {{"arrp.json", R"([{"a": 1}, {"a": 2}, {"a": 3}])"}},
       "arrp.json", R"({"records_path": "x"})", RowCap(2), R"([{"a": 1}, {"a": 2}])"},
      {"records_path to a missing member", {{"miss.json", R"({"data": {}})"}}, "miss.json",
       R"({"records_path": "data.none"})", {}, "[]"},
      {"relative path: home first", {{"sales.csv", "v\n1\n"}, {"My Veltrada/sales.csv", "v\n2\n"}}, "sales.csv", "{}",
       {}, R"([{"v": 1}])"},
      {"relative path: then the My folder", {{"My Veltrada/sales.csv", "v\n2\n"}}, "sales.csv", "{}", {},
       R"([{"v": 2}])"},
      {"missing file names the last component", {}, "sub/sales.csv", "{}", {},
       "The file was not found: sales.csv. Pick it again from My data.", true},
      {"a folder is not a file", {{"dir.csv/x", ""}}, "dir.csv", "{}", {},
       "The file was not found: dir.csv. Pick it again from My data.", true},
      {"unknown kind", {{"a.xml", "<a/>"}}, "a.xml", "{}", {}, "Unknown file type 'xml'. Use CSV, Excel, JSON or Parquet.",
       true},
      {"a json file that is no JSON says where", {{"bad.json", "{\"a\": 1,}"}}, "bad.json", "{}", {},
       "That file is not valid JSON (line 1, column 9).", true},
      {"a json file broken on a later line", {{"late.json", "{\n  \"rows\": [\n    {\"a\": tru}\n  ]\n}"}},
       "late.json", R"({"records_path": "rows"})", {}, "That file is not valid JSON (line 3, column 14).", true},
      {"skip read whole", {{"s.csv", "a\n1\n"}}, "s.csv", R"({"skip": "2x"})", {},
       "skip must be a whole number from 0 to 1,000,000,000, not \"2x\".", true},
      // The readers take *, ? and [ as patterns over file names; a path names its one file.
      {"brackets name that file", {{"a[1].csv", "v\nbracket\n"}, {"a1.csv", "v\nplain\n"}}, "a[1].csv", "{}", {},
       R"([{"v": "bracket"}])"},
      {"star and question mark name that file", {{"s*t?.csv", "v\nstar\n"}, {"sxty.csv", "v\nother\n"}},
       "s*t?.csv", "{}", {}, R"([{"v": "star"}])"},
      {"brackets in a folder name", {{"d[1]/f.ndjson", "{\"v\": \"in d[1]\"}\n"}, {"d1/f.ndjson", "{\"v\": 1}\n"}},
       "d[1]/f.ndjson", "{}", {}, R"([{"v": "in d[1]"}])"},
      {"a json array named with a pattern", {{"[ab].json", R"([{"v": "array"}])"}, {"a.json", R"([{"v": 1}])"}},
       "[ab].json", "{}", {}, R"([{"v": "array"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, because names repeat: the case that falls through to the My folder
    // works only if no sales.csv from the case before it is left in home.
    test::TempDir scratch;
    set_home_folder(scratch.path());
    for (const auto& file : c.files) test::write_file(scratch.path() / file.path, file.data);
    if (c.fails) {
      try {
        read_into(connection(), "t", c.path, json(c.settings), c.cap, run_folder());
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& error) {
        // Compares the text alone, since the handler accepts any runtime error.
        EXPECT_EQ(error.what(), c.rows);
      }
      continue;
    }
    // Every case loads into the same table name, so a read must replace the table an earlier case
    // left, whatever its columns were.
    read_into(connection(), "t", c.path, json(c.settings), c.cap, run_folder());
    const Json got = rows("t");
    if (c.rows == "[]") {
      EXPECT_EQ(got, Json::array());
      // A table needs at least one column, so a result with no records gets the placeholder.
      // Checking its name tells this apart from a table that has real columns but no rows.
      EXPECT_EQ(connection().query("SELECT column_name FROM (DESCRIBE t)").first_value(), "__vt_empty");
    } else {
      EXPECT_EQ(got, json(c.rows));
    }
  }
}

TEST_F(FilesSourceTest, ReadsParquetAndAbsoluteAndHomeRelativePaths) {
  const auto file = home() / "p.parquet";
  // The numbers 0 to 299, so that both the count and the sum tell whether the whole file was read.
  connection().execute("COPY (SELECT range AS n FROM range(300)) TO '" + file.string() + "' (FORMAT PARQUET)");
  // An absolute path is used as it stands, and the cap takes 200 of the 300 rows.
  read_into(connection(), "t", file.string(), Json::object(), RowCap(200), run_folder());
  EXPECT_EQ(connection().query("SELECT count(*) FROM t").first_value(), 200);
  std::filesystem::copy_file(file, home() / "p.pq");
  read_into(connection(), "t", "p.pq", Json::object(), {}, run_folder());
  // 299 times 300 divided by 2 is 44850, so without a cap no row is missing or doubled.
  EXPECT_EQ(connection().query("SELECT sum(n) FROM t").first_value(), 44850);
  // A bracket in the name is the file's own character, not a pattern matching p1.parquet.
  connection().execute("COPY (SELECT 1 AS n) TO '" + (home() / "p1.parquet").string() + "' (FORMAT PARQUET)");
  std::filesystem::copy_file(file, home() / "p[1].parquet");
  read_into(connection(), "t", "p[1].parquet", Json::object(), {}, run_folder());
  // Read as a pattern, the name would match p1.parquet and give 1 row instead of 300.
  EXPECT_EQ(connection().query("SELECT count(*) FROM t").first_value(), 300);
}

// Workbooks are made with libxlsxwriter, which stores a formula's computed value as Excel does.
class XlsxSourceTest : public FilesTest {
 protected:
  // Builds three sheets: First with one column, Sales with the awkward cases, and Empty without
  // cells. The library counts rows and columns from 0, so row 3, column 0 here is cell A4 in
  // Excel.
  std::filesystem::path workbook() {
    const auto path = home() / "book.xlsx";
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* first = workbook_add_worksheet(book, "First");
    worksheet_write_string(first, 0, 0, "only", nullptr);
    worksheet_write_number(first, 1, 0, 1, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sales");
    worksheet_write_string(sheet, 0, 0, "item", nullptr);
    worksheet_write_string(sheet, 0, 1, "qty", nullptr);
    worksheet_write_string(sheet, 0, 3, "qty", nullptr);  // C is empty: column_3; D repeats qty
    worksheet_write_string(sheet, 0, 4, "when", nullptr);
    worksheet_write_string(sheet, 1, 0, "pen", nullptr);
    worksheet_write_number(sheet, 1, 1, 2, nullptr);
    // This column has no header cell, so the value must appear under a name made from its
    // position.
    worksheet_write_number(sheet, 1, 2, 1.5, nullptr);
    // The library does not calculate, so the result 4 is passed in and stored beside the formula.
    // The reader must return that number, and as the later of two qty columns it replaces the 2
    // from column B.
    worksheet_write_formula_num(sheet, 1, 3, "=B2*2", nullptr, 4);
    lxw_datetime day = {2024, 5, 23, 0, 0, 0};
    lxw_format* date = workbook_add_format(book);
    // A workbook stores a date as a plain number; only this number format lets a reader recognize
    // it as a date.
    format_set_num_format(date, "yyyy-mm-dd");
    worksheet_write_datetime(sheet, 1, 4, &day, date);
    worksheet_write_string(sheet, 0, 5, "ok", nullptr);
    worksheet_write_boolean(sheet, 1, 5, 1, nullptr);
    // Row 3 stays blank; row 4 is shorter than the header and has a cell beyond it.
    worksheet_write_string(sheet, 3, 0, "next", nullptr);
    // Column G lies past the last header, so the reader has no name for it and leaves it out.
    worksheet_write_string(sheet, 3, 6, "dropped", nullptr);
    worksheet_write_string(sheet, 4, 0, "last", nullptr);
    workbook_add_worksheet(book, "Empty");
    // Closing writes the file, so nothing can be read before this point. A check that returns from
    // the function cannot be used here, because the function has to give back a path.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return path;
  }
};

// All cases read the same workbook, so they differ only in sheet name and cap. A sheet name must
// match in letter case too, which is why sales ends up at the first sheet.
TEST_F(XlsxSourceTest, ReadsTheNamedSheetWithItsHeaderRules) {
  const auto path = workbook();
  struct Case {
    std::string name;
    std::string settings;
    RowCap cap;
    std::string rows;
  };
  // With a cap of 3 the reader takes the rows for pen, the blank row and next. The blank one uses
  // up a place but gives no record, so two records come back and last is not reached.
  const std::vector<Case> cases = {
      {"named sheet", R"({"sheet": "Sales"})", {},
       R"([{"item": "pen", "qty": 4, "column_3": 1.5, "when": "2024-05-23", "ok": true},
           {"item": "next", "qty": null, "column_3": null, "when": null, "ok": null},
           {"item": "last", "qty": null, "column_3": null, "when": null, "ok": null}])"},
      {"cap counts the blank row", R"({"sheet": "Sales"})", RowCap(3),
       R"([{"item": "pen", "qty": 4, "column_3": 1.5, "when": "2024-05-23", "ok": true},
           {"item": "next", "qty": null, "column_3": null, "when": null, "ok": null}])"},
      {"unknown sheet falls back to the first", R"({"sheet": "sales"})", {}, R"([{"only": 1}])"},
      {"no sheet setting", "{}", {}, R"([{"only": 1}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read_into(connection(), "t", path.string(), json(c.settings), c.cap, run_folder());
    Json got = rows("t");
    // The date column's type is the reader's business; compare its text.
    for (auto& row : got) {
      if (row.contains("when") && !row["when"].is_null()) row["when"] = row["when"].get<std::string>();
    }
    EXPECT_EQ(got, json(c.rows));
  }
  // A sheet without a header row is an error, unlike a JSON document without records, which gives
  // an empty table.
  try {
    read_into(connection(), "t", path.string(), Json{{"sheet", "Empty"}}, {}, run_folder());
    ADD_FAILURE() << "no error";
  } catch (const StepError& error) {
    EXPECT_STREQ(error.what(), "The sheet is empty.");
  }
}

// Records of JSON documents and Excel sheets were once copied into the system's shared
// temporary folder on their way into the database.
TEST_F(XlsxSourceTest, CopiesOfRecordsGoToTheRunFolderOnly) {
  test::write_file(home() / "doc.json", R"({"data": {"items": [{"a": 1}]}})");
  // One source of each kind that is turned into records before loading; the first path is absolute
  // and the second relative to home.
  const std::vector<std::pair<std::string, Json>> sources = {
      {workbook().string(), Json{{"sheet", "Sales"}}},
      {"doc.json", Json{{"records_path", "data.items"}}},
  };
  const char* before = std::getenv("TMPDIR");
  // Copied because a later change to the environment may make the returned pointer invalid. The
  // pointer itself is used afterwards only to tell whether the variable was set at all.
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", (home() / "no shared temporary folder").c_str(), 1);
  for (const auto& [path, settings] : sources) {
    SCOPED_TRACE(path);
    // TMPDIR now names a folder that does not exist, so a load that tried to put its copy there
    // would fail.
    read_into(connection(), "t", path, settings, {}, run_folder());
    EXPECT_FALSE(rows("t").empty());
    EXPECT_TRUE(std::filesystem::is_empty(run_folder())) << "the copy is removed after the load";
    // The other half of the proof: with a run folder that does not exist the load must fail, not
    // fall back to another place.
    EXPECT_ANY_THROW(read_into(connection(), "t", path, settings, {}, run_folder() / "missing"));
  }
  // An unset variable is removed again rather than set to an empty text, so later tests find the
  // environment as it was.
  if (before) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(FilePaths, KindsAndResolution) {
  // A format setting wins over the extension, with spaces and letter case ignored; an empty one
  // counts as not given. A name without an extension, .hidden included, is read as CSV, and an
  // unknown extension comes back as it is for the caller to refuse.
  const std::vector<std::tuple<std::string, Json, std::string>> kinds = {
      {"a.CSV", nullptr, "csv"},        {"a.tsv", nullptr, "csv"},       {"a.txt", nullptr, "csv"},
      {"a", nullptr, "csv"},            {"a.jsonl", nullptr, "ndjson"},  {"a.json", nullptr, "json"},
      {"a.pq", nullptr, "parquet"},     {"a.xlsm", nullptr, "xlsx"},     {"a.xls", nullptr, "xlsx"},
      {"a.csv", " TSV ", "csv"},        {"a.csv", "Parquet", "parquet"}, {"a.xml", nullptr, "xml"},
      {"a.csv", "", "csv"},             {".hidden", nullptr, "csv"},
  };
  for (const auto& [path, format, kind] : kinds) {
    SCOPED_TRACE(path);
    EXPECT_EQ(connectors::kind_of(path, format), kind);
  }
  test::TempDir home;
  set_home_folder(home.path());
  test::write_file(home.path() / "My Veltrada" / "x.csv", "a\n");
  // The flag lets the lookup go on to the My folder when home has no such file. Without it the
  // same name stays in home, where nothing has to exist yet, as for a file about to be written.
  EXPECT_EQ(connectors::resolve("x.csv", true), home.path() / "My Veltrada" / "x.csv");
  EXPECT_EQ(connectors::resolve("x.csv", false), home.path() / "x.csv");
  EXPECT_EQ(connectors::resolve("/abs/x.csv", true), "/abs/x.csv");
  EXPECT_EQ(connectors::resolve("", false), "");
  const char* user_home = std::getenv("HOME");
  // The tilde means the user's own home from the environment, not the folder set above, so this
  // check runs only where HOME is set.
  if (user_home != nullptr) EXPECT_EQ(connectors::resolve("~/x.csv", false), std::string(user_home) + "/x.csv");
  // No fixture resets the home folder in this test, and the setting would otherwise still name the
  // temporary folder in later tests.
  set_home_folder({});
}

}  // namespace
}  // namespace vt::dataprep
