#include "dataprep/connectors/files_destination.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dataprep/connectors/files_fixture.hpp"
#include "dataprep/connectors/files_source.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/step_error.hpp"
#include "formats/xlsx_reader.hpp"

namespace vt::dataprep {
namespace {

namespace fs = std::filesystem;
using connectors::write_from;

class FilesDestinationTest : public FilesTest {
 protected:
  FilesDestinationTest() {
    connection().execute("CREATE TABLE t AS SELECT * FROM (VALUES (1, 'x'), (2, 'y')) v(a, b)");
  }
  // Names in the target's folder that are not the target: temporary files left behind.
  static std::vector<std::string> leftovers(const fs::path& target) {
    std::vector<std::string> names;
    if (!fs::exists(target.parent_path())) return names;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      const auto name = entry.path().filename().string();
      if (name.find(".part-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

struct TextWriteCase {
  std::string name;
  std::string target;                   // below the home folder
  std::optional<std::string> existing;  // the target's content before the write
  std::string settings;                 // without path
  std::string content;                  // the target afterwards
  std::string mode;
};

TEST_F(FilesDestinationTest, WritesCsvTsvAndNdjsonInEachMode) {
  const std::vector<TextWriteCase> cases = {
      {"csv replaces", "out.csv", "old\n", "{}", "a,b\n1,x\n2,y\n", "replace"},
      {"tsv by the target's name", "out.TSV", {}, "{}", "a\tb\n1\tx\n2\ty\n", "replace"},
      {"format tsv on a .csv name keeps the comma", "out.csv", {}, R"({"format": "tsv"})", "a,b\n1,x\n2,y\n",
       "replace"},
      {"delimiter setting", "out.csv", {}, R"({"delimiter": ";"})", "a;b\n1;x\n2;y\n", "replace"},
      {"append in any case adds lines without a header", "out.csv", "a,b\n0,w\n", R"({"mode": "APPEND"})",
       "a,b\n0,w\n1,x\n2,y\n", "append"},
      {"append starts a new line after an unterminated last line", "out.csv", "a,b\n0,w", R"({"mode": "append"})",
       "a,b\n0,w\n1,x\n2,y\n", "append"},
      {"append follows the header's column order", "out.csv", "b,a\r\nw,0\r\n", R"({"mode": "append"})",
       "b,a\r\nw,0\r\nx,1\ny,2\n", "append"},
      {"append reads a quoted header after a byte-order mark", "out.tsv", "\xEF\xBB\xBF\"b\"\ta\nw\t0\n",
       R"({"mode": "append"})", "\xEF\xBB\xBF\"b\"\ta\nw\t0\nx\t1\ny\t2\n", "append"},
      {"append onto a missing file writes a header", "new/out.csv", {}, R"({"mode": "append"})", "a,b\n1,x\n2,y\n",
       "replace"},
      {"append onto an empty file writes a header", "out.csv", "", R"({"mode": "append"})", "a,b\n1,x\n2,y\n",
       "replace"},
      {"ndjson replaces", "out.ndjson", "{\"z\":1}\n", "{}", "{\"a\":1,\"b\":\"x\"}\n{\"a\":2,\"b\":\"y\"}\n",
       "replace"},
      {"ndjson append after an unterminated line", "out.jsonl", "{\"a\":0}", R"({"mode": "Append"})",
       "{\"a\":0}\n{\"a\":1,\"b\":\"x\"}\n{\"a\":2,\"b\":\"y\"}\n", "append"},
      {"unknown mode replaces", "out.csv", "a,b\n0,w\n", R"({"mode": "merge"})", "a,b\n1,x\n2,y\n", "replace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = home() / c.target;
    fs::remove_all(home() / "new");
    fs::remove(target);
    if (c.existing) test::write_file(target, *c.existing);
    Json settings = json(c.settings);
    settings["path"] = c.target;
    const Json note = write_from(connection(), "t", settings);
    EXPECT_EQ(test::read_file(target), c.content);
    EXPECT_EQ(note, (Json{{"rows_written", 2}, {"path", target.string()}, {"mode", c.mode}}));
    EXPECT_TRUE(leftovers(target).empty());
    fs::remove(target);
  }
}

TEST_F(FilesDestinationTest, RefusesWritesItCannotDoAndLeavesTheTargetAsItWas) {
  struct Case {
    std::string name;
    std::string settings;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no path", "{}", "Pick where to save the file."},
      {"empty path", R"({"path": ""})", "Pick where to save the file."},
      {"unknown kind", R"({"path": "out.xml"})", "Unknown file type 'xml'. Use CSV, Excel, JSON or Parquet."},
      {"append with other column names", R"({"path": "keep.csv", "mode": "append"})",
       "The file keep.csv has the columns a, c, but this step gives a, b. Make the columns match or save to a new "
       "file."},
      {"append with fewer columns", R"({"path": "short.csv", "mode": "append"})",
       "The file short.csv has the columns a, but this step gives a, b. Make the columns match or save to a new "
       "file."},
  };
  test::write_file(home() / "keep.csv", "a,c\n0,w\n");
  test::write_file(home() / "short.csv", "a\n0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      write_from(connection(), "t", json(c.settings));
      ADD_FAILURE() << "no error";
    } catch (const StepError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  EXPECT_EQ(test::read_file(home() / "keep.csv"), "a,c\n0,w\n");
  EXPECT_EQ(test::read_file(home() / "short.csv"), "a\n0\n");
  EXPECT_TRUE(leftovers(home() / "keep.csv").empty());
  EXPECT_FALSE(fs::exists(home() / "out.xml"));
}

TEST_F(FilesDestinationTest, BinaryAndJsonFormatsReadBackAndNeverAppend) {
  for (const std::string name : {"out.json", "out.parquet", "out.pq", "out.xlsx"}) {
    SCOPED_TRACE(name);
    test::write_file(home() / name, "not the new rows");
    const Json note = write_from(connection(), "t", Json{{"path", name}, {"mode", "append"}});
    EXPECT_EQ(note["mode"], "replace");
    EXPECT_EQ(note["rows_written"], 2);
    connectors::read_into(connection(), "back", name, Json::object(), {});
    EXPECT_EQ(rows("back"), json(R"([{"a": 1, "b": "x"}, {"a": 2, "b": "y"}])"));
    EXPECT_TRUE(leftovers(home() / name).empty());
  }
}

TEST_F(FilesDestinationTest, WritesThePlaceholderTableAsItsHeaderOnly) {
  connection().execute("CREATE TABLE e AS SELECT 1 AS __vt_empty WHERE false");
  const Json note = write_from(connection(), "e", Json{{"path", "empty.csv"}});
  EXPECT_EQ(note["rows_written"], 0);
  EXPECT_EQ(test::read_file(home() / "empty.csv"), "__vt_empty\n");
}

TEST_F(FilesDestinationTest, RelativeTargetsGoToTheHomeFolderOrTheNamedSubfolder) {
  write_from(connection(), "t", Json{{"path", "sales.csv"}});
  write_from(connection(), "t", Json{{"path", "My Veltrada/reports/sales.csv"}});
  EXPECT_TRUE(fs::exists(home() / "sales.csv"));
  EXPECT_FALSE(fs::exists(my_folder() / "sales.csv"));
  EXPECT_TRUE(fs::exists(my_folder() / "reports" / "sales.csv"));
}

// The server resets its document scan cache through this hook, so that a saved file is listed
// at once; a failed write must not announce anything.
TEST_F(FilesDestinationTest, EveryFinishedWriteIsAnnounced) {
  int announced = 0;
  on_files_written([&] { ++announced; });
  write_from(connection(), "t", Json{{"path", "a.csv"}});
  write_from(connection(), "t", Json{{"path", "a.csv"}, {"mode", "append"}});
  write_from(connection(), "t", Json{{"path", "a.parquet"}});
  EXPECT_THROW(write_from(connection(), "t", Json{{"path", "a.unknown-kind"}}), std::exception);
  on_files_written(nullptr);
  EXPECT_EQ(announced, 3);
}

TEST_F(FilesDestinationTest, ExcelSheetHoldsNamesDatesAndJsonText) {
  connection().execute(
      "CREATE TABLE x AS SELECT [1, 2] AS list, {'k': 'é'} AS obj, DATE '2024-05-23' AS day, "
      "TIMESTAMP '2024-05-23 08:56:21' AS moment, true AS yes, NULL AS nothing, 2.5 AS num, "
      // Values of the JSON type, as rows an API gave become: each cell is its JSON text once.
      "'[1, \"a\"]'::JSON::JSON[] AS mixed, '{\"k\": [1, \"x\"]}'::JSON AS doc, "
      "{'k': '[1, \"x\"]'::JSON::JSON[]} AS nested, '\"abc\"'::JSON AS word, '7'::JSON AS seven");
  const std::string long_name(40, 's');
  write_from(connection(), "x", Json{{"path", "x.xlsx"}, {"sheet", long_name}});
  xlsx::Workbook book(home() / "x.xlsx");
  ASSERT_EQ(book.sheet_names(), std::vector<std::string>{std::string(31, 's')});
  std::vector<xlsx::Row> sheet;
  book.for_each_row(0, [&](std::uint32_t, const xlsx::Row& row) {
    sheet.push_back(row);
    return true;
  });
  ASSERT_EQ(sheet.size(), 2u);
  EXPECT_EQ(sheet[0][0].text, "list");
  const auto& row = sheet[1];
  ASSERT_GE(row.size(), 7u);
  EXPECT_EQ(row[0].text, "[1, 2]");
  EXPECT_EQ(row[1].text, "{\"k\": \"\\u00e9\"}");
  EXPECT_EQ(row[2].type, xlsx::CellType::date);
  EXPECT_EQ(row[2].text, "2024-05-23");
  EXPECT_EQ(row[3].type, xlsx::CellType::datetime) << row[3].text << " " << row[3].number;
  EXPECT_EQ(row[3].text, "2024-05-23T08:56:21");
  EXPECT_EQ(row[4].type, xlsx::CellType::boolean);
  EXPECT_EQ(row[5].type, xlsx::CellType::empty);
  EXPECT_EQ(row[6].text, "2.5");
  ASSERT_GE(row.size(), 12u);
  EXPECT_EQ(row[7].text, "[1, \"a\"]");
  EXPECT_EQ(row[8].text, "{\"k\": [1, \"x\"]}");
  EXPECT_EQ(row[9].text, "{\"k\": [1, \"x\"]}");
  EXPECT_EQ(row[10].text, "abc");
  EXPECT_EQ(row[11].type, xlsx::CellType::number);
  EXPECT_EQ(row[11].text, "7");
}

TEST_F(FilesDestinationTest, RefusesAnExcelSheetNameExcelRejects) {
  try {
    write_from(connection(), "t", Json{{"path", "bad.xlsx"}, {"sheet", "a/b"}});
    ADD_FAILURE() << "no error";
  } catch (const StepError& error) {
    EXPECT_STREQ(error.what(), "Excel does not allow the sheet name 'a/b'. Use a name without [ ] : * ? / \\ that is not empty.");
  }
  EXPECT_FALSE(fs::exists(home() / "bad.xlsx"));
  EXPECT_TRUE(leftovers(home() / "bad.xlsx").empty());
}

}  // namespace
}  // namespace vt::dataprep
