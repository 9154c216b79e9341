/*
 * Runs whole flows through the engine and compares the JSON it reports, then checks what surrounds
 * a run: callbacks, the run folder, database settings, threads and the limit on open databases. A
 * flow mostly goes in as text through the fixture's run or step, which take the timings out so
 * that results can be compared exactly. Tests on EngineTest have an engine without connectors,
 * FullEngineTest gives it the default parts, and the test of the database limit builds its own
 * engine around a reader that blocks. Several tests end by looking at the disk, since a run must
 * leave neither its folder nor a refused file behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "dataprep/engine/database_slots.hpp"
#include "dataprep/engine/engine_fixture.hpp"

namespace vt::dataprep {
namespace {

// One flow with its options and full expected result. The defaults describe a real run to the end,
// so a case spells out preview, sample and until just where it needs them. A null until means no
// stopping point.
struct FlowCase {
  const char* name;
  const char* flow;
  const char* expected;
  bool preview = false;
  int sample = SAMPLE_ROWS;
  const char* until = nullptr;
};

TEST_F(EngineTest, RunsFlowsAndReportsEveryStep) {
  // The expected order follows one rule: of the steps whose dependencies have had their turn, the
  // one with the smallest id goes next. With B after A, C after B and D free, that gives A, B, C,
  // D, not A, D, B, C. The order in which the flow lists its steps plays no part, so a new case
  // must list its order by this rule.
  const FlowCase cases[] = {
      {"inline rows, a column that only some rows have",
       R"({"activities":[{"operatorId":"src","type":"rows","name":"Numbers",
            "settings":{"rows":[{"n":1,"t":"a"},{"n":2},"not a row"]}}]})",
       R"({"ok":true,"preview":false,"order":["src"],"steps":{"src":{"id":"src","type":"rows","name":"Numbers",
            "status":"done","rows_read":2,"columns":["n","t"],"types":{"n":"integer","t":"string"},
            "duck_types":{"n":"BIGINT","t":"VARCHAR"},"rows":[{"n":1,"t":"a"},{"n":2,"t":null}],"row_count":2}}})"},
      {"inline source without rows",
       R"({"activities":[{"operatorId":"e","activityType":"inline","label":"Empty","settings":{"rows":[]}}]})",
       R"({"ok":true,"preview":false,"order":["e"],"steps":{"e":{"id":"e","type":"inline","name":"Empty",
            "status":"done","rows_read":0,"columns":[],"types":{},"duck_types":{},"rows":[],"row_count":0}}})"},
      {"an SQL step over one input",
       R"({"activities":[{"operatorId":"src","type":"rows","settings":{"rows":[{"n":3},{"n":1},{"n":2}]}},
            {"operatorId":"q","type":"sql","dependencies":["src"],
             "settings":{"query":"  SELECT n * 10 AS t FROM data ORDER BY t;; "}}]})",
       R"({"ok":true,"preview":false,"order":["src","q"],"steps":{
            "src":{"id":"src","type":"rows","name":"","status":"done","rows_read":3,"columns":["n"],
              "types":{"n":"integer"},"duck_types":{"n":"BIGINT"},"rows":[{"n":3},{"n":1},{"n":2}],"row_count":3},
            "q":{"id":"q","type":"sql","name":"","status":"done","columns":["t"],"types":{"t":"integer"},
              "duck_types":{"t":"BIGINT"},"rows":[{"t":10},{"t":20},{"t":30}],"row_count":3}}})"},
      {"an SQL step over two inputs reads input_2 and step_<id> by dependency, not by order",
       R"({"activities":[{"operatorId":"b","type":"rows","settings":{"rows":[{"w":"from b"}]}},
            {"operatorId":"a","type":"rows","settings":{"rows":[{"v":"from a"}]}},
            {"operatorId":"q","type":"query","dependencies":["b","a"],"operations":{"sql":[{"sql":
              "SELECT i.v, s.v AS same, d.w FROM input_2 i, step_a s, data d"}]}}]})",
       R"({"ok":true,"preview":false,"order":["a","b","q"],"steps":{
            "a":{"id":"a","type":"rows","name":"","status":"done","rows_read":1,"columns":["v"],
              "types":{"v":"string"},"duck_types":{"v":"VARCHAR"},"rows":[{"v":"from a"}],"row_count":1},
            "b":{"id":"b","type":"rows","name":"","status":"done","rows_read":1,"columns":["w"],
              "types":{"w":"string"},"duck_types":{"w":"VARCHAR"},"rows":[{"w":"from b"}],"row_count":1},
            "q":{"id":"q","type":"query","name":"","status":"done","columns":["v","same","w"],
              "types":{"v":"string","same":"string","w":"string"},
              "duck_types":{"v":"VARCHAR","same":"VARCHAR","w":"VARCHAR"},
              "rows":[{"v":"from a","same":"from a","w":"from b"}],"row_count":1}}})"},
      {"a failing step skips its dependents; other branches run",
       R"({"activities":[{"operatorId":"A","type":"rows","settings":{"rows":[{"n":1}]}},
            {"operatorId":"B","type":"sql","dependencies":["A"],"settings":{"query":"SELECT zzz FROM data"}},
            {"operatorId":"C","type":"sql","dependencies":["B"],"settings":{"query":"SELECT * FROM data"}},
            {"operatorId":"D","type":"rows","settings":{"rows":[]}}]})",
       R"({"ok":false,"preview":false,"order":["A","B","C","D"],"steps":{
            "A":{"id":"A","type":"rows","name":"","status":"done","rows_read":1,"columns":["n"],
              "types":{"n":"integer"},"duck_types":{"n":"BIGINT"},"rows":[{"n":1}],"row_count":1},
            "B":{"id":"B","type":"sql","name":"","status":"failed",
              "error":"There is no column called \"zzz\". Check the step before this one."},
            "C":{"id":"C","type":"sql","name":"","status":"skipped","error":"A step before this one failed."},
            "D":{"id":"D","type":"rows","name":"","status":"done","rows_read":0,"columns":[],"types":{},
              "duck_types":{},"rows":[],"row_count":0}}})"},
      {"a loop stops the run before any step",
       R"({"activities":[{"operatorId":"x","type":"sql","dependencies":["y"]},
            {"operatorId":"y","type":"sql","dependencies":["x"]}]})",
       R"({"ok":false,"preview":false,"order":[],"steps":{},
            "error":"These steps depend on each other in a loop: x, y"})"},
      {"a missing dependency stops the run before any step",
       R"({"activities":[{"operatorId":"a","type":"rows"},{"operatorId":"b","type":"sql","depends_on":["nope"]}]})",
       R"({"ok":false,"preview":true,"order":[],"steps":{},
            "error":"Step b depends on nope, which is not in this flow."})",
       true},
      {"a preview fails a destination whose connector this build lacks, as a run does",
       R"({"activities":[{"operatorId":"src","type":"rows","settings":{"rows":[{"n":1},{"n":2},{"n":3}]}},
            {"operatorId":"out","type":"file_write","dependencies":["src"],"settings":{"path":"/nowhere/out.csv"}},
            {"operatorId":"db","type":"db_write","dependencies":["src"]},
            {"operatorId":"api","type":"http_sink","dependencies":["src"]}]})",
       R"({"ok":false,"preview":true,"order":["src","api","db","out"],"steps":{
            "src":{"id":"src","type":"rows","name":"","status":"done","rows_read":3,"columns":["n"],
              "types":{"n":"integer"},"duck_types":{"n":"BIGINT"},"rows":[{"n":1},{"n":2}],"row_count":3},
            "api":{"id":"api","type":"http_sink","name":"","status":"failed",
              "error":"The HTTP connector is not installed in this app build."},
            "db":{"id":"db","type":"db_write","name":"","status":"failed",
              "error":"The database connector is not installed in this app build."},
            "out":{"id":"out","type":"file_write","name":"","status":"failed",
              "error":"The file connector is not installed in this app build."}}})",
       true, 2},
      {"until stops after the named step",
       R"({"activities":[{"operatorId":"a","type":"rows","settings":{"rows":[{"n":1}]}},
            {"operatorId":"b","type":"sql","dependencies":["a"],"settings":{"query":"SELECT 1 AS one FROM data"}}]})",
       R"({"ok":true,"preview":true,"order":["a"],"steps":{
            "a":{"id":"a","type":"rows","name":"","status":"done","rows_read":1,"columns":["n"],
              "types":{"n":"integer"},"duck_types":{"n":"BIGINT"},"rows":[],"row_count":1}}})",
       true, 0, "a"},
      {"steps that cannot run as configured",
       R"({"activities":[{"operatorId":"src","type":"rows","settings":{"rows":[{"n":1}]}},
            {"operatorId":"d1","type":"db_write"},
            {"operatorId":"d2","type":"http_sink","dependencies":["src"]},
            {"operatorId":"f","type":"file"},
            {"operatorId":"j","type":"lookup","dependencies":["src"]},
            {"operatorId":"p","type":"union"},
            {"operatorId":"s","type":"sql"},
            {"operatorId":"s2","type":"sql","dependencies":["src"],"settings":{"query":"  "}},
            {"operatorId":"t","type":"clean_up"},
            {"operatorId":"t2","type":"clean_up","dependencies":["src"],"operations":{"nothing":{}}},
            {"operatorId":"t3","type":"tidy","dependencies":["src"],"operations":{"where":[{"columnName":"n"}]}},
            {"operatorId":"r","type":"rows","settings":{"rows":{"n":1}}}]})",
       R"({"ok":false,"preview":false,"order":["d1","f","p","r","s","src","d2","j","s2","t","t2","t3"],"steps":{
            "d1":{"id":"d1","type":"db_write","name":"","status":"failed",
              "error":"Connect this step to the data it should save."},
            "f":{"id":"f","type":"file","name":"","status":"failed","error":"Pick the file to read."},
            "p":{"id":"p","type":"union","name":"","status":"failed","error":"Connect the tables to stack."},
            "r":{"id":"r","type":"rows","name":"","status":"failed",
              "error":"List the rows of this step as a list of objects."},
            "s":{"id":"s","type":"sql","name":"","status":"failed",
              "error":"Connect this step to the data it should query."},
            "src":{"id":"src","type":"rows","name":"","status":"done","rows_read":1,"columns":["n"],
              "types":{"n":"integer"},"duck_types":{"n":"BIGINT"},"rows":[{"n":1}],"row_count":1},
            "d2":{"id":"d2","type":"http_sink","name":"","status":"failed",
              "error":"The HTTP connector is not installed in this app build."},
            "j":{"id":"j","type":"lookup","name":"","status":"failed","error":"Pick the other step to join with."},
            "s2":{"id":"s2","type":"sql","name":"","status":"failed",
              "error":"Type the SQL. The input is a table called data."},
            "t":{"id":"t","type":"clean_up","name":"","status":"failed",
              "error":"Connect this step to the data it should change."},
            "t2":{"id":"t2","type":"clean_up","name":"","status":"failed",
              "error":"This step has nothing to do yet. Pick what it should change."},
            "t3":{"id":"t3","type":"tidy","name":"","status":"failed",
              "error":"The where transform is not installed in this app build."}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options for each case, so that an until or a sample set by one cannot carry over into
    // the next.
    RunOptions options;
    options.preview = c.preview;
    // The sample limits the rows shown, not the rows counted: with 2 the three-row source reports
    // two rows and a row_count of 3, and with 0 it shows an empty list beside a row_count of 1.
    options.sample = c.sample;
    if (c.until != nullptr) options.until = c.until;
    // The whole result is compared, so a key that is added to or dropped from any step info fails
    // the case, as does a changed message.
    EXPECT_EQ(run(c.flow, options), parse_json(c.expected));
  }
}

TEST_F(EngineTest, InlineRowsAreNotCappedInAPreview) {
  Json rows = Json::array();
  // Goes 50 rows over the preview cap. If inline rows were capped like those of a connector,
  // rows_read would stop at PREVIEW_ROWS.
  for (int i = 0; i < PREVIEW_ROWS + 50; ++i) rows.push_back({{"i", i}});
  const Json flow = {{"activities", {{{"operatorId", "src"}, {"type", "rows"}, {"settings", {{"rows", rows}}}}}}};
  RunOptions options;
  options.preview = true;
  const Json info = run(flow.dump(), options)["steps"]["src"];
  EXPECT_EQ(info["rows_read"], PREVIEW_ROWS + 50);
  EXPECT_EQ(info["row_count"], PREVIEW_ROWS + 50);
  // The default sample still applies to the rows shown, although both counts above cover the full
  // list.
  EXPECT_EQ(info["rows"].size(), std::size_t{SAMPLE_ROWS});
}

// Gives the engine its real connectors. Without them a previewed destination fails for lack of a
// connector, as a case of RunsFlowsAndReportsEveryStep shows, and a file that was not written
// would prove nothing.
class FullEngineTest : public EngineTest {
 protected:
  FullEngineTest() : EngineTest(default_engine_parts()) {}
};

TEST_F(FullEngineTest, APreviewWritesNothingAndShowsWhatADestinationReceives) {
  const auto target = work_.path() / "out.csv";
  RunOptions options;
  options.preview = true;
  options.sample = 2;
  const std::string flow = R"({"activities":[
      {"operatorId":"src","type":"rows","settings":{"rows":[{"n":1},{"n":2},{"n":3}]}},
      {"operatorId":"out","type":"file_write","dependencies":["src"],"settings":{"path":")" +
                           target.string() + R"("}}]})";
  const Json info = step(flow, "out", options);
  // The sample of 2 shortens the rows shown, while rows_in, would_write and row_count keep the
  // full 3. The columns and types are those of the input, because that is what the destination
  // would receive.
  EXPECT_EQ(info, parse_json(R"({"id":"out","type":"file_write","name":"","status":"done","rows_in":3,"would_write":3,
      "skipped":"preview: nothing is written","columns":["n"],"types":{"n":"integer"},
      "duck_types":{"n":"BIGINT"},"rows":[{"n":1},{"n":2}],"row_count":3})"));
  EXPECT_FALSE(std::filesystem::exists(target));
}

// The user's text runs only when it is one SELECT, and whether it is one is told without the
// run's database planning any of it (planning EXPORT DATABASE makes its folder): nothing of a
// refused text runs or leaves anything on disk, in a preview or a real run.
TEST_F(EngineTest, RunsOnlyOneSelectStatement) {
  const std::string target = (work_.path() / "leak.csv").string();
  const std::string folder = (work_.path() / "exported").string();
  // The first statement decides between the two sentences. If it is not a SELECT this one is
  // given, even when a SELECT follows, as after CREATE TYPE; if it is a SELECT with more behind
  // it, the other one is.
  const std::string only = "Only SELECT queries run here.";
  const std::string one = "Only one SELECT query runs here. Remove the other statements.";
  // The PIVOT cases rule out simply counting statements: a PIVOT breaks up into a create and a
  // second statement, yet it has to run. A COPY or CREATE TABLE wrapped around a PIVOT has to be
  // refused all the same. The comments in front rule out judging a text by its first word.
  struct Case {
    const char* name;
    std::string query;
    std::string error;  // empty: the step is done
  } cases[] = {
      {"a second statement that writes a file", "SELECT * FROM data; COPY (SELECT 42) TO '" + target + "'", one},
      {"a CTE before the second statement",
       "WITH x AS (SELECT 1) SELECT * FROM x; COPY (SELECT 42) TO '" + target + "'", one},
      {"two queries", "SELECT 1 AS a; SELECT 2 AS b", one},
      {"attaching a database", "SELECT 1 AS a; ATTACH '" + target + "' AS other", one},
      {"an export as the second statement", "SELECT * FROM data; EXPORT DATABASE '" + folder + "'", one},
      {"an export behind a leading comment", "/* monthly */ EXPORT DATABASE '" + folder + "'", only},
      {"an export behind a line comment", "-- monthly\nEXPORT DATABASE '" + folder + "'", only},
      {"a copy behind a comment", "/* x */ COPY (SELECT 42) TO '" + target + "'", only},
      {"a copy of a PIVOT behind a comment", "/* x */ COPY (PIVOT data ON k USING count(*)) TO '" + target + "'",
       only},
      {"a table made from a PIVOT behind a comment", "/* x */ CREATE TABLE kept AS PIVOT data ON k USING count(*)",
       only},
      {"delete in any case", "  DeLeTe FROM data", only},
      {"create first", "CREATE TYPE e AS ENUM ('a'); SELECT 'a'::e AS v", only},
      {"copy first", "copy data to '" + target + "'", only},
      {"a statement that is not a query", "EXPLAIN SELECT * FROM data", only},
      {"only a comment", "-- nothing here", "Type the SQL. The input is a table called data."},
      {"a query that does not parse", "SELEC 1", "syntax error at or near \"SELEC\""},
      {"a query naming a missing column", "SELECT zzz FROM data",
       "There is no column called \"zzz\". Check the step before this one."},
      {"WITH runs", "WITH t AS (SELECT k FROM data) SELECT count(*) AS n FROM t", ""},
      {"a PIVOT, which runs as two statements, runs", "PIVOT data ON k USING count(*)", ""},
      {"a PIVOT behind a comment runs", "/* wide */ PIVOT data ON k USING count(*)", ""},
      {"a PIVOT in a subquery runs", "SELECT * FROM (PIVOT data ON k USING count(*))", ""},
      {"a PIVOT over a named input runs", "PIVOT step_src ON k USING count(*)", ""},
      {"a semicolon inside a literal", "SELECT 'a;b' AS v FROM data", ""},
  };
  // Both modes must give the same outcome and the same wording, so a preview already tells the
  // user what a real run would refuse.
  for (const bool preview : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (preview ? " (preview)" : ""));
      // Two rows with k as x and y, so that the PIVOT cases have a column to spread and the
      // queries that read k find it.
      const Json flow = {{"activities",
                          {{{"operatorId", "src"}, {"type", "rows"}, {"settings", {{"rows", {{{"k", "x"}}, {{"k", "y"}}}}}}},
                           {{"operatorId", "q"}, {"type", "sql"}, {"dependencies", {"src"}},
                            {"settings", {{"query", c.query}}}}}}};
      RunOptions options;
      options.preview = preview;
      const Json info = run(flow.dump(), options)["steps"]["q"];
      if (c.error.empty()) {
        EXPECT_EQ(info["status"], "done") << info.dump();
      } else {
        EXPECT_EQ(info["status"], "failed");
        EXPECT_EQ(info["error"], c.error);
      }
      // Checked after the queries that succeed as well. The paths are shared by the cases, so a
      // file left by one would fail those after it too; the first trace that fails names the
      // cause.
      EXPECT_FALSE(std::filesystem::exists(target));
      EXPECT_FALSE(std::filesystem::exists(folder));
    }
  }
}

TEST_F(EngineTest, ReportsEachStepBeforeAndAfterItRuns) {
  std::vector<std::string> calls;
  RunOptions options;
  options.on_step = [&calls](const Json& info) {
    // The ms key stands for the finished report: it is missing while the status is running and
    // present once the step has ended, for a skipped step as well.
    calls.push_back(info["id"].get<std::string>() + ":" + info["status"].get<std::string>() +
                    (info.contains("ms") ? "+ms" : ""));
  };
  // The flow lists b before a, but the reports follow the order of running. Step c never runs its
  // SQL, since b failed, and it still reports running before skipped, so a listener can count on a
  // pair for each step.
  run(R"({"activities":[{"operatorId":"b","type":"sql","dependencies":["a"],"settings":{"query":"SELECT nope"}},
        {"operatorId":"a","type":"rows","settings":{"rows":[{"n":1}]}},
        {"operatorId":"c","type":"sql","dependencies":["b"]}]})",
      options);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:running", "a:done+ms", "b:running", "b:failed+ms", "c:running",
                                             "c:skipped+ms"}));
}

TEST_F(EngineTest, ACallbackFailureReachesTheCallerAndTheRunFolderIsStillRemoved) {
  RunOptions options;
  options.on_step = [](const Json& info) {
    // Throws on done and not on running, so the failure comes after a step has done its work, when
    // the run has a folder to clean up.
    if (info["status"] == "done") throw std::runtime_error("page gone");
  };
  EXPECT_THROW(run(R"({"activities":[{"operatorId":"a","type":"rows","settings":{"rows":[{"n":1}]}}]})", options),
               std::runtime_error);
  // A second run on the same engine, this time with a step that fails for lack of an input. It
  // shows that the engine still works after the exception, and the check below then covers the
  // folders of both runs.
  run(R"({"activities":[{"operatorId":"a","type":"sql"}]})");
  EXPECT_TRUE(std::filesystem::is_empty(engine_.work_folder()));
}

TEST_F(EngineTest, OpensEachRunWithTheEnginesSettingsLocked) {
  // The settings are read by the flow's own SQL, so these are the values that a user's query
  // meets. With lock_configuration on, DuckDB refuses later changes to them. The spill folder lies
  // inside the run's folder and so goes away with it.
  const Json info = step(R"({"activities":[{"operatorId":"a","type":"rows","settings":{"rows":[{"n":1}]}},
      {"operatorId":"q","type":"sql","dependencies":["a"],"settings":{"query":
        "SELECT current_setting('autoinstall_known_extensions') AS install, current_setting('autoload_known_extensions') AS load, current_setting('preserve_insertion_order') AS keep_order, current_setting('TimeZone') AS zone, current_setting('lock_configuration') AS locked, current_setting('temp_directory') LIKE '%/run-%/spill' AS spill"}}]})",
                         "q");
  EXPECT_EQ(info["rows"], parse_json(R"([{"install":false,"load":false,"keep_order":false,"zone":"UTC",
                                          "locked":true,"spill":true}])"));
}

TEST_F(EngineTest, RunsFlowsOnSeveralThreadsAtOnce) {
  const std::string flow = R"({"activities":[{"operatorId":"a","type":"rows","settings":{"rows":[{"n":1},{"n":2}]}},
      {"operatorId":"q","type":"sql","dependencies":["a"],"settings":{"query":"SELECT sum(n) AS total FROM data"}}]})";
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves while they run.
  std::vector<Json> results(6);
  std::vector<std::thread> threads;
  // The loop variable is itself a reference, so the capture leads to the vector's element and
  // stays valid after the loop has moved on. The six threads share one engine, and since that is
  // more than may have a database open at once, some may have to wait.
  for (auto& result : results) threads.emplace_back([&] { result = run(flow); });
  for (auto& thread : threads) thread.join();
  // Read after the joins, which is what makes the threads' writes visible here without a lock.
  for (const auto& result : results) EXPECT_EQ(result["steps"]["q"]["rows"], parse_json(R"([{"total":3}])"));
  EXPECT_TRUE(std::filesystem::is_empty(engine_.work_folder()));
}

// DuckDB's own defaults give one database 80% of the memory and every core.
TEST_F(EngineTest, ARunAloneHasAQuarterOfTheMemoryAndEveryCore) {
  // The share depends on how many databases are open, so the figures hold because no other run is
  // going on in this process at the time.
  const Json info = step(R"({"activities":[{"operatorId":"a","type":"rows","settings":{"rows":[{"n":1}]}},
      {"operatorId":"q","type":"sql","dependencies":["a"],"settings":{"query":
        "SELECT current_setting('threads') AS threads, current_setting('memory_limit') AS memory"}}]})",
                         "q");
  ASSERT_EQ(info["status"], "done") << info.dump();
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(info["rows"][0]["threads"], std::max(1L, cores));
  // DuckDB shows the limit rounded, as "5.8 GiB".
  double amount = 0;
  char unit[8] = {};
  // "5.8 GiB" gives 5.8 and GiB. The width of 7 leaves room in unit for the closing zero.
  ASSERT_EQ(std::sscanf(info["rows"][0]["memory"].get<std::string>().c_str(), "%lf %7s", &amount, unit), 2);
  const std::map<std::string, double> units = {{"KiB", 1024.0}, {"MiB", 1024.0 * 1024}, {"GiB", 1024.0 * 1024 * 1024},
                                               {"TiB", 1024.0 * 1024 * 1024 * 1024}};
  // Stops the test with the unit in its message; the at() further down would throw on an unknown
  // one.
  ASSERT_TRUE(units.count(unit)) << unit;
  // Worked out in double, so the product of pages and page size cannot overflow an integer. A
  // machine with 16 GiB gives 4 GiB.
  const double quarter = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 4;
  // The margin is for the rounding in the text: 5.84 shown as 5.8 is off by less than one percent.
  EXPECT_NEAR(amount * units.at(unit), quarter, quarter * 0.05);
}

// Runs and previews beyond the fourth wait for a database to close; the count is the engine's
// own, not a guess from timing. The databases open at once share the machine's cores.
TEST(EngineDatabases, SixRunsAtOnceNeverHaveMoreThanFourOpen) {
  // Guards release, reading and threads, which the reader changes on the runs' threads. The waited
  // counter is atomic instead, because on_wait increments it without taking this lock.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int reading = 0;
  std::vector<long> threads;  // of each run's database, as it reads its source
  EngineParts parts = default_engine_parts();
  // The reader is the gate of this test: it is called while the run's database is open and does
  // not return until release is set. The databases therefore stay open together for as long as the
  // test needs to count them.
  parts.connectors.read_file = [&](duck::Connection& connection, const std::string& table, const std::string&,
                                   const Json&, RowCap, const std::filesystem::path&) {
    const Json database_threads = connection.query("SELECT current_setting('threads')").first_value();
    std::unique_lock lock(mutex);
    threads.push_back(database_threads.get<long>());
    ++reading;
    changed.notify_all();
    // Waiting gives the mutex up, so the other readers can come in and be counted. It is held
    // again on return, which means the tables below are made one after another.
    changed.wait(lock, [&] { return release; });
    connection.execute("CREATE TABLE " + table + " AS SELECT 1 AS n");
  };
  test::TempDir work("vt-dataprep");
  // Declared after the mutex, the condition and the counters that the reader holds by reference,
  // so the engine is destroyed before them.
  const Engine engine(work.path() / "work", parts);
  const Json flow = parse_json(R"({"activities":[{"operatorId":"a","type":"file","settings":{"path":"x.csv"}}]})");
  std::atomic<int> waited{0};
  std::vector<Json> results(6);
  std::vector<std::thread> runs;
  for (auto& result : results) {
    runs.emplace_back([&] {
      RunOptions options;
      // Expected once for each run that has to queue: two of the six here.
      options.on_wait = [&waited] { ++waited; };
      result = engine.run(flow, options);
    });
  }
  {
    // Four runs reach their source; two wait for a place. Nothing here depends on how long
    // anything takes: the wait ends when the counts say so.
    std::unique_lock lock(mutex);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Three counts, because they do not change together: a run can be counted as waiting before
    // its callback has raised waited, and reading says that the open databases have got as far as
    // their source. Leaving one out would let the checks below run too early.
    while (!(reading == kMaxOpenDatabases && database_slot_counts().waiting == 2 && waited == 2)) {
      // Timed, since a reader's arrival signals changed but a run joining the queue does not.
      // Without the short timeout the loop could sleep through the last change it needs.
      changed.wait_for(lock, std::chrono::milliseconds(5));
      // Leaves the loop instead of hanging if the counts never come together. The checks below
      // then fail and show the numbers, and release is still set, so the threads can end.
      if (std::chrono::steady_clock::now() > give_up) break;
    }
    const DatabaseSlotCounts now = database_slot_counts();
    // EXPECT and not ASSERT: an early return here would destroy threads that have not been joined,
    // which ends the whole program.
    EXPECT_EQ(now.open, kMaxOpenDatabases);
    EXPECT_EQ(now.waiting, 2);
    EXPECT_EQ(reading, kMaxOpenDatabases);
    EXPECT_EQ(waited.load(), 2);
    // Set under the lock, so a reader cannot check it, find it false and then miss the signal that
    // follows.
    release = true;
  }
  changed.notify_all();
  for (auto& run : runs) run.join();
  for (const auto& result : results) EXPECT_EQ(result["ok"], true) << result.dump();
  const DatabaseSlotCounts after = database_slot_counts();
  // The peak stays readable after the runs have ended. It equals the limit, so the two runs that
  // waited got in only after others had closed, while open and waiting are back at zero.
  EXPECT_EQ(after.most_open, kMaxOpenDatabases);
  EXPECT_EQ(after.open, 0);
  EXPECT_EQ(after.waiting, 0);
  // The two late runs passed through the reader as well; release was already true, so they did not
  // stop there.
  EXPECT_EQ(reading, 6);
  // Databases open at once share the cores: the one opened beside three others has a quarter.
  const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  // The smallest share belongs to a database opened beside three others: 16 cores give 4, and 2
  // cores give 0, which is raised to 1. Those opened earlier may have more, so the loop below
  // checks just that none exceeds the machine's cores.
  EXPECT_EQ(*std::min_element(threads.begin(), threads.end()), std::max(1L, cores / kMaxOpenDatabases));
  for (const long count : threads) EXPECT_LE(count, cores);
}

TEST_F(EngineTest, MakesAnOwnerOnlyWorkFolder) {
  const auto permissions = std::filesystem::status(engine_.work_folder()).permissions();
  // The mask leaves out special bits such as set-group-id, which a folder can inherit from its
  // parent. What remains must be exactly read, write and search for the owner.
  EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  // The link leads to an existing folder that belongs to the test, so the refusal is about the
  // link itself and not about a missing target.
  std::filesystem::create_directory_symlink(work_.path(), work_.path() / "link");
  EXPECT_THROW(Engine(work_.path() / "link"), std::runtime_error);
  // A flow that is not valid JSON throws to the caller. This differs from a loop or a missing
  // dependency, which come back as a result with ok false and an error.
  EXPECT_THROW(run_flow_json(engine_, "[1, 2"), std::invalid_argument);
}

}  // namespace
}  // namespace vt::dataprep
