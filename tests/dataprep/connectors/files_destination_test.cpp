/*
 * Checks what write_from leaves on disk and what it reports, for text, JSON, Parquet and Excel
 * targets. The tests write a small table from the fixture's database to a path below a temporary
 * home folder, then compare the file, the returned note and the folder's other names. Later tests
 * make writing hard: a size limit in mid-write, several threads appending to one file, and
 * temporary files of ended processes. A rule runs through them: the target is either fully written
 * or left as it was, with no temporary file beside it.
 */
#include "dataprep/connectors/files_destination.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dataprep/connectors/files_fixture.hpp"
#include "dataprep/connectors/files_source.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/step_error.hpp"
#include "formats/xlsx_reader.hpp"
#include "support/write_limit.hpp"

namespace vt::dataprep {
namespace {

namespace fs = std::filesystem;
using connectors::write_from;

// Adds the table t to the fixture's database: two rows, 1,x and 2,y, under the columns a and b.
// The expected contents and row counts below follow from these values.
class FilesDestinationTest : public FilesTest {
 protected:
  FilesDestinationTest() {
    connection().execute("CREATE TABLE t AS SELECT * FROM (VALUES (1, 'x'), (2, 'y')) v(a, b)");
  }
  // Names in the target's folder that are not the target: temporary files left behind.
  static std::vector<std::string> leftovers(const fs::path& target) {
    std::vector<std::string> names;
    // Iterating over a missing folder would throw; a folder that was not made holds no leftovers.
    if (!fs::exists(target.parent_path())) return names;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      const auto name = entry.path().filename().string();
      // Searches inside the name rather than at its start, so both the hidden form with a leading
      // dot and the visible form are found.
      if (name.find(".part-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

struct TextWriteCase {
  std::string name;
  std::string target;                   // below the home folder
  // No value means that the file is missing, while an empty string means that it exists with no
  // content; append has to handle both.
  std::optional<std::string> existing;  // the target's content before the write
  std::string settings;                 // without path
  std::string content;                  // the target afterwards
  // The mode the note reports, which can differ from the one asked for: an append that finds no
  // header to keep is reported as a replace.
  std::string mode;
};

// Compares the whole file byte for byte, so line ends and byte-order marks count too. An append
// keeps the old bytes as they are: under a header b,a with CRLF ends, the new rows come as x,1 and
// y,2 with plain newlines.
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
    // Takes the whole folder away, so the case with a target in it also shows that the write
    // creates missing parent folders.
    fs::remove_all(home() / "new");
    fs::remove(target);
    if (c.existing) test::write_file(target, *c.existing);
    Json settings = json(c.settings);
    settings["path"] = c.target;
    const Json note = write_from(connection(), "t", settings);
    EXPECT_EQ(test::read_file(target), c.content);
    // The count covers the new rows only, so an append onto a file with one row still reports 2.
    // The path comes back in full although the settings gave a relative one.
    EXPECT_EQ(note, (Json{{"rows_written", 2}, {"path", target.string()}, {"mode", c.mode}}));
    EXPECT_TRUE(leftovers(target).empty());
    fs::remove(target);
  }
}

// Each refusal must come as a StepError with the exact sentence a user reads, and before the
// target is touched.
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
  // One file differs from t in a column name and the other in the number of columns; both must
  // count as a mismatch.
  test::write_file(home() / "keep.csv", "a,c\n0,w\n");
  test::write_file(home() / "short.csv", "a\n0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      write_from(connection(), "t", json(c.settings));
      // Records a failure without throwing, so the handler below does not mistake it for the
      // expected error.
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

// These formats cannot grow by adding lines, so an append request is carried out as a replace and
// the note says so. The old content is not valid in any of them, which shows that it is not read
// first.
TEST_F(FilesDestinationTest, BinaryAndJsonFormatsReadBackAndNeverAppend) {
  for (const std::string name : {"out.json", "out.parquet", "out.pq", "out.xlsx"}) {
    SCOPED_TRACE(name);
    test::write_file(home() / name, "not the new rows");
    const Json note = write_from(connection(), "t", Json{{"path", name}, {"mode", "append"}});
    EXPECT_EQ(note["mode"], "replace");
    EXPECT_EQ(note["rows_written"], 2);
    // Reads the file back through the source connector, so the check covers values and column
    // names rather than the bytes of each format.
    connectors::read_into(connection(), "back", name, Json::object(), {}, run_folder());
    EXPECT_EQ(rows("back"), json(R"([{"a": 1, "b": "x"}, {"a": 2, "b": "y"}])"));
    EXPECT_TRUE(leftovers(home() / name).empty());
  }
}

// A result without columns is held as a table with the single column __vt_empty and no rows. The
// write treats it like an ordinary table: the header line appears and the count is 0.
TEST_F(FilesDestinationTest, WritesThePlaceholderTableAsItsHeaderOnly) {
  connection().execute("CREATE TABLE e AS SELECT 1 AS __vt_empty WHERE false");
  const Json note = write_from(connection(), "e", Json{{"path", "empty.csv"}});
  EXPECT_EQ(note["rows_written"], 0);
  EXPECT_EQ(test::read_file(home() / "empty.csv"), "__vt_empty\n");
}

TEST_F(FilesDestinationTest, RelativeTargetsGoToTheHomeFolderOrTheNamedSubfolder) {
  write_from(connection(), "t", Json{{"path", "sales.csv"}});
  // The folder's name is taken as a path below home, so the file lands in the My folder once and
  // not in a second folder of that name inside it.
  write_from(connection(), "t", Json{{"path", "My Veltrada/reports/sales.csv"}});
  EXPECT_TRUE(fs::exists(home() / "sales.csv"));
  EXPECT_FALSE(fs::exists(my_folder() / "sales.csv"));
  EXPECT_TRUE(fs::exists(my_folder() / "reports" / "sales.csv"));
}

// The server resets its document scan cache through this hook, so that a saved file is listed
// at once; a failed write must not announce anything.
TEST_F(FilesDestinationTest, EveryFinishedWriteIsAnnounced) {
  int announced = 0;
  // The hook holds a reference to a local counter, so it has to be cleared before this test
  // returns; a later write would otherwise call into a dead variable.
  on_files_written([&] { ++announced; });
  write_from(connection(), "t", Json{{"path", "a.csv"}});
  write_from(connection(), "t", Json{{"path", "a.csv"}, {"mode", "append"}});
  write_from(connection(), "t", Json{{"path", "a.parquet"}});
  EXPECT_THROW(write_from(connection(), "t", Json{{"path", "a.unknown-kind"}}), std::exception);
  on_files_written(nullptr);
  // Replace, append and Parquet count once each; the refused kind adds nothing.
  EXPECT_EQ(announced, 3);
}

// One row with a column per kind of value, read back with the project's own workbook reader.
// Dates, booleans and numbers must arrive as typed cells, lists and objects as JSON text.
TEST_F(FilesDestinationTest, ExcelSheetHoldsNamesDatesAndJsonText) {
  connection().execute(
      "CREATE TABLE x AS SELECT [1, 2] AS list, {'k': 'é'} AS obj, DATE '2024-05-23' AS day, "
      "TIMESTAMP '2024-05-23 08:56:21' AS moment, true AS yes, NULL AS nothing, 2.5 AS num, "
      // Values of the JSON type, as rows an API gave become: each cell is its JSON text once.
      "'[1, \"a\"]'::JSON::JSON[] AS mixed, '{\"k\": [1, \"x\"]}'::JSON AS doc, "
      "{'k': '[1, \"x\"]'::JSON::JSON[]} AS nested, '\"abc\"'::JSON AS word, '7'::JSON AS seven");
  // Excel allows 31 characters in a sheet name, so a name of 40 is cut to its first 31 instead of
  // being refused.
  const std::string long_name(40, 's');
  write_from(connection(), "x", Json{{"path", "x.xlsx"}, {"sheet", long_name}});
  xlsx::Workbook book(home() / "x.xlsx");
  ASSERT_EQ(book.sheet_names(), std::vector<std::string>{std::string(31, 's')});
  std::vector<xlsx::Row> sheet;
  book.for_each_row(0, [&](std::uint32_t, const xlsx::Row& row) {
    sheet.push_back(row);
    return true;
  });
  // Stops the test here if the header or the data row is missing, since the lines below index into
  // both.
  ASSERT_EQ(sheet.size(), 2u);
  EXPECT_EQ(sheet[0][0].text, "list");
  const auto& row = sheet[1];
  ASSERT_GE(row.size(), 7u);
  EXPECT_EQ(row[0].text, "[1, 2]");
  // The JSON text is pure ASCII, with é written as an escape, and has a space after each colon and
  // comma.
  EXPECT_EQ(row[1].text, "{\"k\": \"\\u00e9\"}");
  EXPECT_EQ(row[2].type, xlsx::CellType::date);
  EXPECT_EQ(row[2].text, "2024-05-23");
  EXPECT_EQ(row[3].type, xlsx::CellType::datetime) << row[3].text << " " << row[3].number;
  EXPECT_EQ(row[3].text, "2024-05-23T08:56:21");
  EXPECT_EQ(row[4].type, xlsx::CellType::boolean);
  EXPECT_EQ(row[5].type, xlsx::CellType::empty);
  EXPECT_EQ(row[6].text, "2.5");
  ASSERT_GE(row.size(), 12u);
  // The elements are JSON values themselves; writing them as strings would quote them a second
  // time.
  EXPECT_EQ(row[7].text, "[1, \"a\"]");
  EXPECT_EQ(row[8].text, "{\"k\": [1, \"x\"]}");
  EXPECT_EQ(row[9].text, "{\"k\": [1, \"x\"]}");
  // A lone JSON string loses its quotes and a lone JSON number becomes a number cell, so a scalar
  // looks the same as if it had come from a plain column.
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
  // The name is refused without leaving a file, neither the target nor a temporary one.
  EXPECT_FALSE(fs::exists(home() / "bad.xlsx"));
  EXPECT_TRUE(leftovers(home() / "bad.xlsx").empty());
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Drops the file-type bits and keeps the permissions with the setuid, setgid and sticky bits, so
  // the result compares directly with a value such as 0600.
  return st.st_mode & 07777;
}

// Outputs once took the database's own mode (0644) and left a visible "<name>.part-..." file.
TEST_F(FilesDestinationTest, EveryKindAndModeKeepsTheTargetsPermissions) {
  const std::pair<const char*, const char*> cases[] = {
      {"out.csv", "replace"}, {"out.csv", "append"},  {"out.ndjson", "append"},
      {"out.json", "replace"}, {"out.parquet", "replace"}, {"out.xlsx", "replace"},
  };
  for (const auto& [name, mode] : cases) {
    SCOPED_TRACE(std::string(name) + " " + mode);
    const fs::path target = home() / name;
    // The first write only creates the file. Its mode is then narrowed to 0600, which differs from
    // the usual 0644, so a second write that put a new file in place without copying the mode
    // would show.
    write_from(connection(), "t", Json{{"path", name}});
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const Json note = write_from(connection(), "t", Json{{"path", name}, {"mode", mode}});
    EXPECT_EQ(note["mode"], mode);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_TRUE(leftovers(target).empty());
    fs::remove(target);
  }
  // The umask decides a new file's mode: 0666 without the bits of 022 is 0644. It is fixed here so
  // that the result does not depend on the caller's shell, and put back at once because it holds
  // for the whole process.
  const mode_t old = ::umask(022);
  write_from(connection(), "t", Json{{"path", "fresh.csv"}});
  ::umask(old);
  EXPECT_EQ(mode_of(home() / "fresh.csv"), 0644u) << "a new file keeps the usual mode";
}

// An append once wrote into the target itself: a failure part-way left half of the new rows.
TEST_F(FilesDestinationTest, AWriteThatFailsInTheMiddleLeavesTheTargetWhole) {
  // 5000 rows of over 200 bytes make about 1 MB, far beyond the 64 KiB allowed below, so the write
  // is well under way when it fails.
  connection().execute("CREATE TABLE big AS SELECT range AS a, repeat('x', 200) AS b FROM range(5000)");
  for (const std::string mode : {"replace", "append"}) {
    SCOPED_TRACE(mode);
    const fs::path target = home() / "kept.csv";
    const std::string old = "a,b\n0,w\n";
    test::write_file(target, old);
    {
      // Lives in its own block so that it is gone before the checks run.
      const test::WriteLimit full_disk(64 * 1024);
      EXPECT_ANY_THROW(write_from(connection(), "big", Json{{"path", "kept.csv"}, {"mode", mode}}));
    }
    EXPECT_EQ(test::read_file(target), old);
    EXPECT_TRUE(leftovers(target).empty());
  }
}

// Two flows appending to one file at once: each append copies the file, so without the
// target's lock one of them would replace the other's rows.
TEST_F(FilesDestinationTest, AppendsToOneFileAtOnceAreAllKept) {
  test::write_file(home() / "log.csv", "a,b\n");
  constexpr int kWriters = 4;
  constexpr int kAppends = 10;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      // Each thread has its own database, so the target file is the only thing the writers contend
      // for. The loop variable is captured by value, as it changes while the threads start.
      auto database = duck::Database::open_in_memory({});
      duck::Connection connection(database);
      connection.execute("CREATE TABLE r AS SELECT " + std::to_string(w) + " AS a, 'line' AS b");
      for (int i = 0; i < kAppends; ++i) write_from(connection, "r", Json{{"path", "log.csv"}, {"mode", "append"}});
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string text = test::read_file(home() / "log.csv");
  // One header line and 4 times 10 rows give 41 newlines. A lost append lowers the count, and a
  // repeated header raises it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + kWriters * kAppends);
  for (int w = 0; w < kWriters; ++w) {
    // The leading newline ties the match to the start of a line. The search resumes one character
    // later, so the newline that ends one row can still open the next match.
    const std::string line = "\n" + std::to_string(w) + ",line";
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    EXPECT_EQ(found, static_cast<std::size_t>(kAppends)) << "writer " << w;
  }
}

// A process that ended during a write leaves its hidden file; the next write of the same
// target removes it, and leaves the files of living writers and of other targets alone.
TEST_F(FilesDestinationTest, TemporaryFilesOfEndedProcessesAreRemovedAtTheNextWrite) {
  const pid_t child = ::fork();
  // Leaves at once without running destructors, which would otherwise act on the temporary folders
  // the parent still uses.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  // The wait above matters: until it is collected, an ended child still exists as a process entry,
  // and its number would pass for a living one.
  const std::string dead = std::to_string(child);
  // The parent process stands for another living writer, with a number different from this
  // process's own.
  const std::string living = std::to_string(::getppid());
  const std::vector<std::string> gone = {".out.csv.part-" + dead + "-0", "out.csv.part-" + dead + "-7"};
  // Each name fails one condition for removal: its process lives, it belongs to another target,
  // its last part is not a number, or it has no process number.
  const std::vector<std::string> kept = {".out.csv.part-" + living + "-1", ".other.csv.part-" + dead + "-0",
                                         ".out.csv.part-" + dead + "-x", "out.csv.part-old"};
  for (const auto& name : gone) test::write_file(home() / name, "torn");
  for (const auto& name : kept) test::write_file(home() / name, "other");
  write_from(connection(), "t", Json{{"path", "out.csv"}});
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(home() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(home() / name)) << name;
  EXPECT_EQ(test::read_file(home() / "out.csv"), "a,b\n1,x\n2,y\n");
}

}  // namespace
}  // namespace vt::dataprep
