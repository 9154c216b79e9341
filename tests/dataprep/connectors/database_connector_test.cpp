// The database connector against real databases: a SQLite file, a DuckDB file, a PostgreSQL
// server and a MariaDB server, each test run on all four. Reads, every write mode, upserts with
// repeated and null keys, the connection test and listings, and the error sentences.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/json_io.hpp"
#include "database_targets.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "dataprep/engine/describe.hpp"
#include "step_error_text.hpp"
#include "support/database_servers.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep::connectors {
namespace {

// Each test joins two databases: a fresh DuckDB in memory that holds inputs and results, and the
// target named by the test parameter. write copies a table from the first to the second and read
// goes the other way, while db().run and db().rows work on the target directly, so that one half
// of the connector isn't checked by means of the other.
class DatabaseConnector : public ::testing::TestWithParam<std::string> {
 protected:
  DatabaseConnector() : run_database_(duck::Database::open_in_memory({})), run_(run_database_) {
    // Times with a zone are shown in the session's zone, so without this setting the expected
    // texts would depend on the computer running the tests.
    run_.execute("SET TimeZone = 'UTC'");
  }
  // settings, read and write all use target_, so they may be called only after this has run.
  void SetUp() override { target_ = test::make_target(GetParam()); }

  test::DbTarget& db() { return *target_; }
  duck::Connection& run() { return run_; }
  // A table name of this test's own, so tests sharing a server never meet.
  std::string table(const std::string& suffix) const {
    // The name of a parameterized test ends in "/" and the parameter, which can't stand in an
    // unquoted table name. Lower case is needed because PostgreSQL folds unquoted names to it.
    // ReadsATableAndAQueryWithTheirDeclaredTypes with suffix t becomes
    // readsatableandaquerywiththeird_t; two tests whose names share their first 30 letters would
    // share tables.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    name = name.substr(0, name.find('/'));
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.substr(0, 30) + "_" + suffix;
  }
  // Takes its argument by value, so the caller's JSON stays unchanged, and puts the target's
  // address over any url given.
  Json settings(Json more = Json::object()) const {
    more["url"] = target_->url();
    return more;
  }
  // Without a cap the whole result is read; a number stands for a preview of that many rows.
  void read(const std::string& into, const Json& given, RowCap cap = std::nullopt) {
    read_database(run_, into, settings(given), cap, folder_.path());
  }
  Json write(const std::string& from, const Json& given) { return write_database(run_, from, settings(given), folder_.path()); }
  Json run_rows(const std::string& sql) { return Json(run_.query(sql).fetch_lists()); }
  // An unknown column yields a text that is no type name, so a comparison fails with a readable
  // message instead of an exception.
  std::string type_of(const std::string& table, const std::string& column) {
    for (const auto& [name, type] : columns_of(run_, table)) {
      if (name == column) return type;
    }
    return "(missing)";
  }

 private:
  test::TempDir folder_{"vt-dbrun"};
  // The database is declared before its connection because the connection is built from it; in
  // reverse order of destruction the connection also closes first.
  duck::Database run_database_;
  duck::Connection run_;
  std::unique_ptr<test::DbTarget> target_;
};

TEST_P(DatabaseConnector, ReadsATableAndAQueryWithTheirDeclaredTypes) {
  const std::string t = table("t");
  // The type name for a double differs between the four databases, so the target supplies it. The
  // other types are understood by all of them.
  db().run("CREATE TABLE " + t + " (id INTEGER, name VARCHAR(40), amount " + db().double_type() +
           ", note TEXT); INSERT INTO " + t + " VALUES (1, 'Ada', 2.5, NULL), (2, 'Bob', NULL, 'x'), (3, 'Cy', 4, 'y')");
  read("r", {{"table", t}});
  EXPECT_EQ(run_rows("SELECT id, name, amount, note FROM r ORDER BY id"),
            Json::parse(R"([[1, "Ada", 2.5, null], [2, "Bob", null, "x"], [3, "Cy", 4.0, "y"]])"));
  // Only part of the type name is compared, since the width of the integer may differ from one
  // database to another.
  EXPECT_NE(type_of("r", "id").find("INT"), std::string::npos);
  EXPECT_EQ(type_of("r", "name"), "VARCHAR");
  EXPECT_EQ(type_of("r", "amount"), "DOUBLE");

  // Repeated result names stay apart; a preview caps the rows in the database's statement.
  read("q", {{"query", "SELECT a.id, b.id, a.name FROM " + t + " a JOIN " + t + " b ON a.id = b.id ORDER BY a.id;"}});
  // The query ends with a semicolon, which must not break the statement. Both id columns arrive
  // with their values, although the result has the same name twice.
  EXPECT_EQ(run_rows("SELECT * FROM q"), Json::parse(R"([[1, 1, "Ada"], [2, 2, "Bob"], [3, 3, "Cy"]])"));
  // The second id is renamed to id_1, because a DuckDB table can't have two columns of the same
  // name.
  EXPECT_NE(type_of("q", "id_1").find("INT"), std::string::npos);
  read("p", {{"table", t}}, 2);
  EXPECT_EQ(row_count(run(), "p"), 2);

  // No rows: the table has the result's columns and nothing in it.
  read("e", {{"query", "SELECT id, name FROM " + t + " WHERE id > 99"}});
  // An empty result must still create the table, or a later step that names its columns would
  // fail.
  EXPECT_EQ(row_count(run(), "e"), 0);
  EXPECT_EQ(columns_of(run(), "e").size(), 2u);
}

// A column that has been null for a whole batch gives no hint of its type. If the type were
// settled by the first batch, the five late texts and the halves in the mixed column would not
// fit.
TEST_P(DatabaseConnector, TypesDoNotDependOnWhereABatchEnds) {
  // 20,000 nulls fill the first batch; the text comes in the second.
  run().execute("CREATE TABLE late AS SELECT i AS id, CASE WHEN i > 20000 THEN 'text ' || i END AS late, "
                "CASE WHEN i > 20000 THEN i + 0.5 ELSE i END AS mixed FROM range(1, 20006) t(i)");
  const std::string t = table("t");
  // range leaves out its end, so the ids run from 1 to 20005 and that many rows are written.
  EXPECT_EQ(write("late", {{"table", t}})["rows_written"], 20005);
  read("back", {{"table", t}});
  EXPECT_EQ(type_of("back", "late"), "VARCHAR");
  // The numbers follow from the input: ids 20001 to 20005 carry text, hence 5, and the ids add up
  // to 20005 * 20006 / 2 = 200110015, to which five halves add 2.5. A half lost to an integer
  // column would change the sum.
  EXPECT_EQ(run_rows("SELECT count(*), count(late), max(late), sum(mixed) FROM back"),
            Json::parse(R"([[20005, 5, "text 20005", 200110017.5]])"));
  // Expressions without a declared type (SQLite) take the widest value of any batch.
  read("expr", {{"query", "SELECT CASE WHEN id > 20000 THEN 'x' END AS e, CASE WHEN id > 20000 THEN id + 0.5 ELSE id END "
                          "AS m FROM " + t}});
  EXPECT_EQ(run_rows("SELECT count(e), sum(m) FROM expr"), Json::parse(R"([[5, 200110017.5]])"));
}

TEST_P(DatabaseConnector, WritesInEveryMode) {
  // Holds the kinds of value that need converting on the way out: a decimal, a list, an empty
  // list, a boolean and a NaN. The third row is null in all of those columns.
  run().execute("CREATE TABLE input AS SELECT * FROM (VALUES (1, 'a', 1.25::DECIMAL(10,2), [1, 2], true, 'nan'::DOUBLE), "
                "(2, 'b', 2.5, [], false, 1.5), (3, 'c', NULL, NULL, NULL, NULL)) v(id, name, price, tags, flag, score)");
  const std::string t = table("t");
  // The table doesn't exist yet, so this write has to create it, and with no mode given it
  // appends.
  const Json note = write("input", {{"table", t}});
  EXPECT_EQ(note["rows_written"], 3);
  EXPECT_EQ(note["table"], t);
  EXPECT_EQ(note["mode"], "append");
  // The size is checked so that the entries about rejected rows don't appear when skipping wasn't
  // asked for.
  EXPECT_EQ(note.size(), 3u);
  // Lists are stored as their text and NaN becomes null, which shows as nothing after the last bar
  // in the first row.
  EXPECT_EQ(db().rows("SELECT id, name, price, tags, score FROM " + t + " ORDER BY id"),
            "1|a|1.25|[1, 2]|\n2|b|2.5|[]|1.5\n3|c|||\n");
  // An unknown mode falls back to appending, so the three rows are added to the three already
  // there.
  write("input", {{"table", t}, {"mode", "anything"}});
  EXPECT_EQ(db().rows("SELECT count(*) FROM " + t), "6\n");

  // Replace keeps the table's definition: a column the input lacks gets its default.
  db().run("ALTER TABLE " + t + " ADD COLUMN extra VARCHAR(9) DEFAULT 'dflt'");
  // The mode is matched without regard to letter case and reported in lower case. Had the table
  // been dropped and created again, the extra column would be gone and the next query would fail.
  EXPECT_EQ(write("input", {{"table", t}, {"mode", "Replace"}})["mode"], "replace");
  EXPECT_EQ(db().rows("SELECT id, extra FROM " + t + " ORDER BY id"), "1|dflt\n2|dflt\n3|dflt\n");

  // Only columns of the target are written, compared with their letter case.
  run().execute("CREATE TABLE renamed AS SELECT id, name AS \"NAME\" FROM input");
  // NAME is not the same column as name, so it is left out instead of being matched loosely, and
  // the three new rows get a null name. Leaving it out is no error.
  write("renamed", {{"table", t}});
  EXPECT_EQ(db().rows("SELECT count(*) FROM " + t + " WHERE name IS NULL"), "3\n");
  // The batch size may arrive as text. With 2 the three rows need a second, incomplete batch,
  // which must be written and counted too.
  EXPECT_EQ(write("input", {{"table", t}, {"batch_size", "2"}})["rows_written"], 3);
}

// Takes upsert through four kinds of target: a new table, an existing one without an index, one
// whose rows already repeat a key, and one where every column is a key. Each upsert is run twice,
// because a repeat with the same input must not change the outcome.
TEST_P(DatabaseConnector, UpsertsLeaveEachKeyOnceWithRepeatedAndNullKeys) {
  // Key 2 occurs twice, and the later row must win within a single write.
  run().execute("CREATE TABLE input AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (2, 'b2'), (3, 'c')) v(id, name)");
  const std::string fresh = table("fresh");
  for (int pass = 0; pass < 2; ++pass) {
    // The count is of the input rows handled, 4, and not of the 3 rows left in the table. The
    // first pass creates the table and the second meets its own rows.
    EXPECT_EQ(write("input", {{"table", fresh}, {"mode", "upsert"}, {"keys", {"id"}}})["rows_written"], 4);
  }
  EXPECT_EQ(db().rows("SELECT id, name FROM " + fresh + " ORDER BY id"), "1|a\n2|b2\n3|c\n");

  // An existing table without a unique index gets one, named after the table.
  const std::string plain = table("plain");
  db().run("CREATE TABLE " + plain + " (id INTEGER, name VARCHAR(20)); INSERT INTO " + plain + " VALUES (1, 'old'), (9, 'z')");
  write("input", {{"table", plain}, {"mode", "upsert"}, {"keys", {"id"}}});
  write("input", {{"table", plain}, {"mode", "upsert"}, {"keys", {"id"}}});
  // The row with key 9 isn't in the input and stays: upsert doesn't remove what it isn't given.
  EXPECT_EQ(db().rows("SELECT id, name FROM " + plain + " ORDER BY id"), "1|a\n2|b2\n3|c\n9|z\n");
  auto database = open_database(parse_database_url(db().url()), Access::read_only);
  const auto sets = database->unique_column_sets("", plain);
  // Two writes went before, so a count of exactly 1 shows that the second one found the index and
  // didn't add another.
  EXPECT_EQ(std::count(sets.begin(), sets.end(), std::vector<std::string>{"id"}), 1);

  // Rows that already repeat a key, and null keys: each row deletes its key's rows first.
  const std::string messy = table("messy");
  db().run("CREATE TABLE " + messy + " (id INTEGER, name VARCHAR(20)); INSERT INTO " + messy +
           " VALUES (1, 'a'), (1, 'a2'), (NULL, 'n')");
  // A unique index can't be made over repeated keys, and in SQL null doesn't equal null, so
  // neither an index nor a plain comparison would do here. Row (1, 'x') removes 'a' and 'a2', then
  // 'y' removes 'n', and 'y2' removes 'y', which leaves one row for each key.
  run().execute("CREATE TABLE nulls AS SELECT * FROM (VALUES (1, 'x'), (NULL, 'y'), (NULL, 'y2')) v(id, name)");
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(write("nulls", {{"table", messy}, {"mode", "upsert"}, {"keys", {"id"}}})["mode"], "upsert");
  }
  EXPECT_EQ(db().rows("SELECT id, name FROM " + messy + " ORDER BY name"), "1|x\n|y2\n");

  // Every column a key: only new keys are inserted.
  const std::string pairs = table("pairs");
  // When the keys cover every column there is nothing left to update. The pair (1, 'a') is already
  // there, the other three are added by the first pass, and the second adds none.
  db().run("CREATE TABLE " + pairs + " (id INTEGER, name VARCHAR(20)); INSERT INTO " + pairs + " VALUES (1, 'a')");
  for (int pass = 0; pass < 2; ++pass) write("input", {{"table", pairs}, {"mode", "upsert"}, {"keys", {"id", "name"}}});
  EXPECT_EQ(db().rows("SELECT id, name FROM " + pairs + " ORDER BY id, name"), "1|a\n2|b\n2|b2\n3|c\n");
}

// The same bad row is met in three ways: replace undoes everything, append keeps the finished
// batches, and skip leaves out that row alone.
TEST_P(DatabaseConnector, AFailedReplaceLeavesTheTableAsItWasAndSkipReportsTheBadRow) {
  const std::string t = table("t");
  db().run("CREATE TABLE " + t + " (id INTEGER NOT NULL, name VARCHAR(20)); INSERT INTO " + t +
           " VALUES (100, 'keep'), (101, 'keep')");
  // Thirty rows in batches of ten; the 25th breaks the NOT NULL rule in the third batch.
  run().execute("CREATE TABLE input AS SELECT CASE WHEN i = 25 THEN NULL ELSE i END AS id, 'n' || i AS name "
                "FROM range(1, 31) t(i)");
  const std::string failed = step_error_text([&] { write("input", {{"table", t}, {"mode", "replace"}, {"batch_size", 10}}); });
  EXPECT_EQ(failed.rfind("Writing to " + t + " failed: ", 0), 0u) << failed;
  // The old rows survive although two batches had succeeded, so emptying the table and filling it
  // must belong to one transaction.
  EXPECT_EQ(db().rows("SELECT id, name FROM " + t + " ORDER BY id"), "100|keep\n101|keep\n");

  // Appending keeps the batches before the failure.
  step_error_text([&] { write("input", {{"table", t}, {"batch_size", 10}}); });
  // The two old rows and the first two batches of ten make 22. The third batch is lost as a whole,
  // including its good rows 21 to 24.
  EXPECT_EQ(db().rows("SELECT count(*) FROM " + t), "22\n");

  const Json note = write("input", {{"table", t}, {"mode", "replace"}, {"batch_size", 10}, {"on_error", "skip"}});
  // Of 30 rows only the 25th is missing, so the good rows that share its batch are still written.
  EXPECT_EQ(note["rows_written"], 29);
  EXPECT_EQ(note["rejected"], 1);
  ASSERT_EQ(note["rejected_rows"].size(), 1u);
  // The rejected row is returned with its values, null included, so that it can be found again in
  // the input.
  EXPECT_EQ(note["rejected_rows"][0]["row"], Json::parse(R"({"id": null, "name": "n25"})"));
  EXPECT_FALSE(note["rejected_rows"][0]["reason"].get<std::string>().empty());
  EXPECT_EQ(db().rows("SELECT count(*) FROM " + t), "29\n");
}

TEST_P(DatabaseConnector, TestsTheConnectionAndListsTablesAndColumns) {
  const std::string prefix = table("");
  // The target quotes Alpha because an unquoted name would lose its capital in PostgreSQL. The
  // view is there to show that views are listed beside tables.
  db().run("CREATE TABLE " + prefix + "zeta (id INTEGER, label VARCHAR(50)); CREATE TABLE " + db().quote(prefix + "Alpha") +
           " (x INTEGER); CREATE VIEW " + prefix + "mid AS SELECT id FROM " + prefix + "zeta");
  const Json result = test_connection(settings());
  EXPECT_EQ(result["ok"], true);
  // Three of the kinds are reported by the same name as the test parameter; only postgres comes
  // back in its longer form.
  EXPECT_EQ(result["kind"], GetParam() == "postgres" ? "postgresql" : GetParam());
  std::vector<std::string> tables = result["tables"].get<std::vector<std::string>>();
  // is_sorted compares plain characters, so capitals must come before small letters, as in Alpha
  // before mid and zeta.
  EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
  for (const char* name : {"zeta", "Alpha", "mid"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(tables.begin(), tables.end(), prefix + name), tables.end());
  }
  // table_columns needs only the settings and a table name, and returns the columns in the order
  // of their declaration.
  const Json columns = table_columns(settings(), prefix + "zeta");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0]["name"], "id");
  EXPECT_NE(columns[0]["type"].get<std::string>().find("INT"), std::string::npos);
  EXPECT_EQ(columns[1]["name"], "label");
  // DuckDB keeps no length for its text type.
  if (GetParam() != "duckdb") EXPECT_NE(columns[1]["type"].get<std::string>().find("50"), std::string::npos);
}

TEST_P(DatabaseConnector, EveryFailureHasItsSentence) {
  const std::string t = table("t");
  // The quoted capitals of ID are what the case for a key not in the target depends on: asking for
  // id must fail even in databases that would treat the two names as equal.
  db().run("CREATE TABLE " + t + " (" + db().quote("ID") + " INTEGER, name VARCHAR(9)); INSERT INTO " + t + " VALUES (1, 'a')");
  run().execute("CREATE TABLE input AS SELECT 1 AS id, 'a' AS name");
  // Each case holds a call to run later, so that step_error_text can catch its error. The keys ""
  // and " " count as no keys at all, and for a table that doesn't exist yet the keys are checked
  // against the input instead of the target.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string sentence;  // the whole sentence, or its beginning when it ends with "..."
  } cases[] = {
      {"missing table", [&] { read("x", {{"table", "no_such_table"}}); }, "That table was not found. ..."},
      {"query that writes", [&] { read("x", {{"query", "delete from " + t}}); }, "Only SELECT queries can read data here."},
      {"nothing to read", [&] { read("x", Json::object()); }, "Pick a table or type a query."},
      {"no target", [&] { write("input", Json::object()); }, "Pick the table to write to."},
      {"upsert without keys", [&] { write("input", {{"table", t}, {"mode", "upsert"}, {"keys", {"", " "}}}); },
       "Upsert needs the key column(s) that identify a row."},
      {"key not in the target", [&] { write("input", {{"table", t}, {"mode", "upsert"}, {"keys", {"id"}}}); },
       "The key column id is not among the columns of " + t + ". Check its name and letter case."},
      {"key not in the input", [&] { write("input", {{"table", t + "_new"}, {"mode", "upsert"}, {"keys", {"nope"}}}); },
       "The key column nope is not among this step's columns. Check its name and letter case."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = step_error_text(c.call);
    // The ending "..." is a mark of this table and not part of the message. It is cut off before
    // comparing, since what follows there may differ between databases.
    const bool prefix = c.sentence.size() > 3 && c.sentence.substr(c.sentence.size() - 3) == "...";
    if (prefix) {
      EXPECT_EQ(got.rfind(c.sentence.substr(0, c.sentence.size() - 3), 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.sentence);
    }
  }
  // A read runs read-only: a query that would write fails and leaves the rows.
  EXPECT_NE(step_error_text([&] { read("x", {{"query", db().writing_read(t)}}); }), "(no error)");
  EXPECT_EQ(db().rows("SELECT count(*) FROM " + t), "1\n");
}

// SQLite and DuckDB both create a missing file when opened in their usual way, which would turn a
// mistyped path into an empty database. Server databases have no such file, so this test stands
// outside the parameterized suite.
TEST(DatabaseFiles, AMissingFileIsNamedAndNotCreatedByAReadOrTest) {
  test::TempDir folder("vt-dbfiles");
  duck::Database database = duck::Database::open_in_memory({});
  duck::Connection connection(database);
  for (const char* kind : {"sqlite", "duckdb"}) {
    SCOPED_TRACE(kind);
    // The target is given by kind and path here, the other form of settings besides a single url.
    const Json settings = {{"kind", kind}, {"path", (folder / "absent.db").string()}, {"table", "t"}};
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { read_database(connection, "x", settings, std::nullopt, folder.path()); },
             [&] { test_connection(settings); }}) {
      try {
        call();
        // Without this line a call that raised no error would pass unnoticed. ADD_FAILURE doesn't
        // end the test, so the remaining calls still run.
        ADD_FAILURE() << "no error";
      } catch (const StepError& error) {
        // The message gives the bare file name and not the folder it was looked for in.
        EXPECT_STREQ(error.what(), "The database file was not found: absent.db");
      }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "absent.db"));
  }
}

// A suite of its own, so that its tests can be run for the server databases alone: a SQLite or
// DuckDB file has no password, port or declared types of this kind. The tests of the base fixture
// aren't repeated for it.
class DatabaseServer : public DatabaseConnector {};

TEST_P(DatabaseServer, LoginAndAddressFailuresHaveTheirSentences) {
  const std::string reach =
      "Could not reach the database. Check the host, port and that it accepts connections from this computer.";
  // Each address is wrong in one respect and otherwise keeps the target's real values, so the
  // sentence can be put down to that one fault. The closed port is one that was free when it was
  // picked.
  struct Case {
    const char* name;
    std::string url;
    std::string sentence;
  } cases[] = {
      {"wrong password", db().url_with("wrong-password", parse_database_url(db().url()).port.value(), "vt"),
       "The user name or password was refused."},
      {"closed port", db().url_with("x", test::free_port(), "vt"), reach},
      {"unknown database", db().url_with(test::kDbPasswordInUrl, parse_database_url(db().url()).port.value(), "nope"),
       "The database name was not found on that server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The connection test and a read must give the same sentence for the same fault, so both are
    // called with each address.
    EXPECT_EQ(step_error_text([&] { test_connection(Json{{"url", c.url}}); }), c.sentence);
    EXPECT_EQ(step_error_text([&] { read_database(run(), "x", Json{{"url", c.url}, {"table", "t"}}, std::nullopt, "/tmp"); }),
              c.sentence);
  }
}

TEST_P(DatabaseServer, EachDeclaredTypeArrivesAsItsDuckDBType) {
  // One row of the type table: the column's declaration and SQL literal for the target, then the
  // DuckDB type and the JSON value expected after reading.
  struct Column {
    const char* name;
    const char* declared;
    const char* value;
    const char* duck_type;
    Json read;
  };
  const bool postgres = GetParam() == "postgres";
  // The two lists differ where the servers do. MariaDB's BOOLEAN is a small integer, so true
  // arrives as 1. Its TIME may exceed a day, so 25:00:00 has to stay text, and the date 0000-00-00
  // has no DuckDB counterpart and becomes null. The PostgreSQL time of 10:00 at +02 arrives as
  // 08:00 in UTC.
  const std::vector<Column> columns =
      postgres ? std::vector<Column>{{"d", "DATE", "'2024-02-29'", "DATE", "2024-02-29"},
                                     {"ts", "TIMESTAMP", "'2024-02-29 10:11:12.5'", "TIMESTAMP", "2024-02-29T10:11:12.500000"},
                                     {"tz", "TIMESTAMPTZ", "'2024-02-29 10:00:00+02'", "TIMESTAMP WITH TIME ZONE",
                                      "2024-02-29T08:00:00+00:00"},
                                     {"b", "BOOLEAN", "true", "BOOLEAN", true},
                                     {"n", "NUMERIC(10,2)", "12.34", "DECIMAL(10,2)", 12.34},
                                     {"j", "JSONB", "'{\"a\": [1]}'", "VARCHAR", "{\"a\": [1]}"},
                                     {"u", "UUID", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "UUID",
                                      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}}
               : std::vector<Column>{{"d", "DATE", "'2024-02-29'", "DATE", "2024-02-29"},
                                     {"ts", "DATETIME", "'2024-02-29 10:11:12'", "TIMESTAMP", "2024-02-29T10:11:12"},
                                     {"b", "BOOLEAN", "true", "BIGINT", 1},
                                     {"n", "DECIMAL(10,2)", "12.34", "DECIMAL(10,2)", 12.34},
                                     {"j", "JSON", "'{\"a\": [1]}'", "VARCHAR", "{\"a\": [1]}"},
                                     {"t", "TIME", "'25:00:00'", "VARCHAR", "25:00:00"},
                                     {"z", "DATE", "'0000-00-00'", "DATE", nullptr}};
  const std::string t = table("t");
  std::string create = "CREATE TABLE " + t + " (", values = "INSERT INTO " + t + " VALUES (";
  // Both statements are built from the same list in the same order, so each literal meets its
  // column without being named. The conditional puts a comma before every entry but the first.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    create += std::string(i ? ", " : "") + columns[i].name + " " + columns[i].declared;
    values += std::string(i ? ", " : "") + columns[i].value;
  }
  // With its usual strict mode MariaDB may refuse the zero date. The setting belongs to the
  // session, so it is sent in the same run as the INSERT it is meant for.
  db().run((postgres ? "" : "SET SESSION sql_mode = ''; ") + create + "); " + values + ")");
  read("typed", {{"table", t}});
  const Json row = run_rows("SELECT * FROM typed").at(0);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].name);
    EXPECT_EQ(type_of("typed", columns[i].name), columns[i].duck_type);
    // The row is read with SELECT *, so position i matches column i only while reading keeps the
    // order of the declaration.
    EXPECT_EQ(row.at(i), columns[i].read);
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseConnector, ::testing::Values("sqlite", "duckdb", "postgres", "mariadb"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Servers, DatabaseServer, ::testing::Values("postgres", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vt::dataprep::connectors
