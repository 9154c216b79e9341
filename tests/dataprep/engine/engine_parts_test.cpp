// The engine with stand-in connectors and transform builders: what it passes them, what it does
// with their tables and notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dataprep/engine/engine_fixture.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {
namespace {

// Shared log of the connector and builder calls. Tests compare the whole list, so a missing, extra
// or reordered call fails them as much as a wrong argument does.
struct Calls {
  std::vector<std::string> seen;  // what the stand-ins were given
};

// The `value` of a stand-in's first statement.
Json statement_value(const Json& value) { return value.is_array() ? value[0]["value"] : value["value"]; }

// Builds parts with predictable results. The lambdas hold calls by reference and out_dir by value,
// so the Calls object has to outlive the engine that receives the parts. Sort, cast, join, append
// and send record nothing, so they don't show up in the expected lists.
EngineParts stand_ins(Calls& calls, const std::filesystem::path& out_dir) {
  EngineParts parts;
  auto& c = parts.connectors;
  c.read_file = [&calls](duck::Connection& con, const std::string& table, const std::string& path, const Json&,
                         RowCap cap, const std::filesystem::path&) {
    calls.seen.push_back("read_file " + path + " cap=" + (cap ? std::to_string(*cap) : "none"));
    // The three zoned values cover a plain timestamp, a time and a timestamp inside a struct, so
    // that one read shows what the engine turns each of them into.
    con.execute("CREATE TABLE " + q(table) +
                " AS SELECT TIMESTAMPTZ '2024-05-23 08:56:21.618+00' AS at, TIMETZ '10:00:00+02' AS clock, "
                "{'when': TIMESTAMPTZ '2024-01-01 00:00:00+00'} AS nested, 1 AS n");
  };
  c.read_database = [&calls](duck::Connection& con, const std::string& table, const Json& settings, RowCap cap,
                             const std::filesystem::path& run_dir) {
    // The folder is looked at during the call because it is removed when the run ends; a test
    // could not find out afterwards whether the connector had been given an existing one.
    calls.seen.push_back("read_database " + settings.value("table", std::string()) + " cap=" +
                         (cap ? std::to_string(*cap) : "none") +
                         (std::filesystem::is_directory(run_dir) ? " run folder" : " no folder"));
    // Makes three rows whatever the cap is. The tests check that the cap arrives, not that it is
    // applied.
    con.execute("CREATE TABLE " + q(table) + " AS SELECT range AS id FROM range(3)");
  };
  c.fetch = [&calls](const Json& settings, bool preview, RowCap cap) {
    calls.seen.push_back(std::string("fetch preview=") + (preview ? "true" : "false") +
                         " cap=" + (cap ? std::to_string(*cap) : "none"));
    FetchResult result;
    // The flow itself supplies the answer, so each test picks its fetched rows in the step's
    // settings. The note's url and pages are expected to turn up as keys of the step info.
    result.rows = settings.at("answer").get<std::vector<Json>>();
    result.note = {{"url", "http://127.0.0.1/items"}, {"pages", 1}};
    return result;
  };
  c.write_file = [&calls, out_dir](duck::Connection& con, const std::string& table, const Json& settings) {
    const auto path = out_dir / settings.at("path").get<std::string>();
    // There is no ORDER BY here, so the file shows the order in which the engine lets the table be
    // read. WritesSortedRowsInTheirOrder depends on that; sorting here would hide a lost order.
    con.execute("COPY (SELECT * FROM " + q(table) + ") TO " + lit(path.string()) + " (FORMAT csv)");
    calls.seen.push_back("write_file " + path.filename().string());
    // A fixed 1, not a count. A test that sees rows_written 1 knows that the connector's note was
    // passed on unchanged.
    return Json{{"path", path.string()}, {"rows_written", 1}};
  };
  c.write_database = [&calls](duck::Connection&, const std::string&, const Json&, const std::filesystem::path&) {
    calls.seen.push_back("write_database");
    return Json{{"written", 0}};
  };
  c.send = [](duck::Connection&, const std::string&, const Json&) -> Json {
    throw StepError("The API answered 500.");
  };

  auto& t = parts.transforms;
  // Builders return the SQL text and leave running it to the engine. A value of [{"value":1}]
  // gives WHERE n > 1, and the logged number is how many columns the engine says the input table
  // has.
  t.builders["where"] = [&calls](const std::string& table, const Json& value, const Columns& columns) {
    calls.seen.push_back("where on " + std::to_string(columns.size()) + " columns");
    return "SELECT * FROM " + q(table) + " WHERE n > " + text_form(statement_value(value));
  };
  t.builders["sort"] = [](const std::string& table, const Json&, const Columns&) {
    return "SELECT * FROM " + q(table) + " ORDER BY n DESC";
  };
  t.builders["cast"] = [](const std::string& table, const Json&, const Columns&) {
    // TRY_CAST turns a value that does not convert into null instead of failing the query, and
    // REPLACE keeps v in its place among the columns.
    return "SELECT * REPLACE (TRY_CAST(v AS BIGINT) AS v) FROM " + q(table);
  };
  t.cast_failures = [](const std::string& table, const Json&, const Columns&) {
    // Null and empty text do not count as failures. Of "1", "x", "2" and "y" the condition picks
    // "x" and "y", so the count is 2. The same condition is handed over in brackets so that it can
    // be combined with other SQL.
    const std::string failing = "v IS NOT NULL AND CAST(v AS VARCHAR) <> '' AND TRY_CAST(v AS BIGINT) IS NULL";
    return std::vector<CastCheck>{
        {"v", "SELECT count(*) FROM " + q(table) + " WHERE " + failing, "(" + failing + ")", "BIGINT"}};
  };
  t.join = [](const std::string& first, const std::string& second, const Json& statements, const Columns&,
              const Columns&) {
    // Writes the statements it was given into a column called how, which lets the test read from
    // the result what the engine passed to the builder.
    return "SELECT l.*, r.w, " + lit(statements.dump()) + " AS how FROM " + q(first) + " l JOIN " + q(second) +
           " r USING (k)";
  };
  t.append = [](const std::vector<std::string>& tables) {
    std::string sql;
    // Tables a and b give two SELECTs with UNION ALL BY NAME between them. Matching by name fills
    // a column that one table lacks with null; a plain UNION ALL would match by position.
    for (const auto& table : tables) sql += (sql.empty() ? "" : " UNION ALL BY NAME ") + ("SELECT * FROM " + q(table));
    return sql;
  };
  return parts;
}

// Made before the engine, which is given stand-ins that record into it.
struct StandInState {
  Calls calls_;
  test::TempDir out_{"vt-dataprep-out"};
};

// The order of the bases matters: StandInState comes first, so calls_ and out_ exist when
// stand_ins uses them, and they are destroyed after the engine. With the bases swapped, the
// constructor would hand over members that are not built yet.
class EnginePartsTest : protected StandInState, public EngineTest {
 protected:
  EnginePartsTest() : EngineTest(stand_ins(calls_, out_.path())) {}
};

TEST_F(EnginePartsTest, MakesTimeZoneValuesOfASourcePlain) {
  const Json info = step(R"j({"activities":[{"operatorId":"f","type":"import","settings":{"file":"in.csv"}}]})j", "f");
  EXPECT_EQ(info["duck_types"], parse_json(R"({"at":"TIMESTAMP","clock":"TIME","nested":"JSON","n":"INTEGER"})"));
  EXPECT_EQ(info["types"], parse_json(R"({"at":"timestamp","clock":"time","nested":"object","n":"integer"})"));
  // The clock value was 10:00:00+02 and stays 10:00:00: its offset is dropped, not converted to
  // 08:00. The struct becomes JSON text, in which the inner timestamp is a string that keeps its
  // +00.
  EXPECT_EQ(info["rows"], parse_json(R"([{"at":"2024-05-23T08:56:21.618000","clock":"10:00:00",
                                          "nested":"{\"when\":\"2024-01-01 00:00:00+00\"}","n":1}])"));
  EXPECT_EQ(info["rows_read"], 1);
  EXPECT_EQ(calls_.seen, std::vector<std::string>{"read_file in.csv cap=none"});
}

TEST_F(EnginePartsTest, CapsSourcesInAPreviewOnly) {
  const char* flow = R"j({"activities":[{"operatorId":"d","type":"database","settings":{"table":"t"}},
      {"operatorId":"h","type":"api","settings":{"answer":[{"a":1}]}}]})j";
  RunOptions preview;
  preview.preview = true;
  run(flow, preview);
  run(flow);
  // Both runs write to the same log: the first two entries are the preview's, with the cap of 200,
  // and the last two the real run's, without one.
  EXPECT_EQ(calls_.seen, (std::vector<std::string>{"read_database t cap=200 run folder", "fetch preview=true cap=200",
                                                   "read_database t cap=none run folder",
                                                   "fetch preview=false cap=none"}));
}

TEST_F(EnginePartsTest, LoadsFetchedRowsAndUnrollsThem) {
  // Record 1 has two items and becomes two rows that repeat its id; record 2 has an empty list and
  // yields none. The items column gives way to the fields of its objects, here x.
  const Json info = step(R"j({"activities":[{"operatorId":"h","type":"http_request","settings":{"unroll_by":"items",
      "answer":[{"id":1,"items":[{"x":1},{"x":2}]},{"id":2,"items":[]}]}}]})j",
                         "h");
  EXPECT_EQ(info["status"], "done");
  EXPECT_EQ(info["url"], "http://127.0.0.1/items");
  EXPECT_EQ(info["pages"], 1);
  EXPECT_EQ(info["rows_read"], 2);  // rows fetched, before unrolling
  EXPECT_EQ(info["columns"], parse_json(R"(["id","x"])"));
  EXPECT_EQ(info["rows"], parse_json(R"([{"id":1,"x":1},{"id":1,"x":2}])"));
}

// The run's settings let the database store and read rows in any order; a destination must still
// receive a sorted table sorted. Enough rows for several row groups, so that order can be lost.
TEST_F(EnginePartsTest, WritesSortedRowsInTheirOrder) {
  // The seed step is there because an sql step needs an input. Sorting by hash mixes the numbers
  // up before the sorted step puts them back, and at DuckDB's default of 122,880 rows per group
  // 600,000 rows fill five groups.
  const Json info = step(R"j({"activities":[{"operatorId":"seed","type":"rows","settings":{"rows":[{"n":1}]}},
      {"operatorId":"mixed","type":"sql","dependencies":["seed"],
       "settings":{"query":"SELECT range AS x FROM range(600000) ORDER BY hash(range)"}},
      {"operatorId":"sorted","type":"sql","dependencies":["mixed"],"settings":{"query":"SELECT * FROM data ORDER BY x"}},
      {"operatorId":"out","type":"export","dependencies":["sorted"],"settings":{"path":"sorted.csv"}}]})j",
                         "out");
  EXPECT_EQ(info["status"], "done") << info.dump();
  EXPECT_EQ(info["rows_in"], 600000);
  EXPECT_EQ(info["rows_written"], 1);
  std::ifstream file(out_.path() / "sorted.csv");
  std::string line;
  std::getline(file, line);  // header
  // Starts below the smallest x, which is 0, so the first line never counts as a drop. Counting
  // the drops instead of stopping at the first shows how badly the order was lost, and the total
  // catches missing or doubled rows.
  long long previous = -1, count = 0, out_of_order = 0;
  while (std::getline(file, line)) {
    const long long x = std::stoll(line);
    out_of_order += x < previous ? 1 : 0;
    previous = x;
    ++count;
  }
  EXPECT_EQ(count, 600000);
  EXPECT_EQ(out_of_order, 0);
}

TEST_F(EnginePartsTest, AddsTheRowsInToADestinationsNoteAndWordsItsFailure) {
  const Json result = run(R"j({"activities":[{"operatorId":"src","type":"rows","settings":{"rows":[{"n":1},{"n":2}]}},
      {"operatorId":"db","type":"db_write","dependencies":["src"]},
      {"operatorId":"api","type":"http_sink","dependencies":["src"]}]})j");
  EXPECT_EQ(result["steps"]["db"]["written"], 0);
  // The engine adds rows_in and row_count from the input beside the connector's own written, which
  // stays 0. The failing api step, fed by the same source, does not disturb this one.
  EXPECT_EQ(result["steps"]["db"]["rows_in"], 2);
  EXPECT_EQ(result["steps"]["db"]["row_count"], 2);
  EXPECT_EQ(result["steps"]["api"]["status"], "failed");
  EXPECT_EQ(result["steps"]["api"]["error"], "The API answered 500.");
  EXPECT_FALSE(result["ok"]);
}

TEST_F(EnginePartsTest, ChainsOperationsInTheirOrderThroughIntermediateTables) {
  // The filter n > 1 leaves 3 and 2, then the sort puts 3 first. Table s_t__0 holds the result of
  // the first operation, so kept is 2; had the sort run first, it would hold 3 rows while the
  // final rows looked the same.
  const Json result = run(R"j({"activities":[
      {"operatorId":"src","type":"rows","settings":{"rows":[{"n":1},{"n":3},{"n":2}]}},
      {"operatorId":"t","type":"transform","dependencies":["src"],"operations":{"where":[{"value":1}],"sort":{}}},
      {"operatorId":"q","type":"sql","dependencies":["t"],
       "settings":{"query":"SELECT (SELECT count(*) FROM s_t__0) AS kept, count(*) AS n FROM data"}}]})j");
  EXPECT_EQ(result["steps"]["t"]["rows"], parse_json(R"([{"n":3},{"n":2}])"));
  EXPECT_EQ(result["steps"]["q"]["rows"], parse_json(R"([{"kept":2,"n":2}])"));
  EXPECT_EQ(calls_.seen, std::vector<std::string>{"where on 1 columns"});
}

TEST_F(EnginePartsTest, ReportsValuesACastCouldNotConvert) {
  struct Case {
    const char* name;
    const char* on_error;
    const char* expected;  // the step info's keys that matter
  } cases[] = {
      {"left empty", "", R"({"status":"done","could_not_convert":2,"could_not_convert_by_column":{"v":2},
          "rows":[{"v":1},{"v":null},{"v":2},{"v":null}]})"},
      {"put aside", "Aside ", R"({"status":"done","rejected":2,"rejected_by_column":{"v":2},
          "rejected_rows":[{"v":"x"},{"v":"y"}],"rows":[{"v":1},{"v":2}]})"},
      {"refused", "fail", R"({"status":"failed",
          "error":"2 value(s) could not be converted: v (2). Fix the data or set the cast to put them aside."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast step names column v twice, first with "null" and then with the case's own choice.
    // The outcomes differ by case, so the later entry decides. "Aside " also shows that letter
    // case and a trailing space are ignored.
    const Json flow = {
        {"activities",
         {{{"operatorId", "src"}, {"type", "rows"}, {"settings", {{"rows", {{{"v", "1"}}, {{"v", "x"}}, {{"v", "2"}}, {{"v", "y"}}}}}}},
          {{"operatorId", "c"}, {"type", "cast"}, {"dependencies", {"src"}},
           {"settings", {{{"columnName", "v"}, {"on_error", "null"}}, {{"columnName", "v"}, {"on_error", c.on_error}}}}}}}};
    const Json info = step(flow.dump(), "c");
    const Json expected = parse_json(c.expected);
    // Compares the listed keys and no others, so a case says nothing about further keys in the
    // step info.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(info[key], value) << key;
  }
}

TEST_F(EnginePartsTest, JoinsAndStacksThroughTheBuilders) {
  const Json result = run(R"j({"activities":[
      {"operatorId":"a","type":"rows","settings":{"rows":[{"k":1,"v":"a1"}]}},
      {"operatorId":"b","type":"rows","settings":{"rows":[{"k":1,"w":"b1"}]}},
      {"operatorId":"j","type":"join","dependencies":["a","b"],"settings":{"from":"settings"},
       "operations":{"join":[{"from":"operations"}]}},
      {"operatorId":"u","type":"append","dependencies":["a","b"]}]})j");
  // Step j has both settings and a join operation. The how column shows that the builder got the
  // list from the operations.
  EXPECT_EQ(result["steps"]["j"]["rows"], parse_json(R"([{"k":1,"v":"a1","w":"b1","how":"[{\"from\":\"operations\"}]"}])"));
  EXPECT_EQ(result["steps"]["u"]["row_count"], 2);
  EXPECT_EQ(result["steps"]["u"]["columns"], parse_json(R"(["k","v","w"])"));
}

// Table names are compared without case and steps get suffixed tables; ids that would meet
// must not share or overwrite a table.
TEST_F(EnginePartsTest, KeepsTablesOfLookAlikeIdsApart) {
  // Operations of step x use tables with suffixes such as __0, which could meet the table of the
  // step named x__0. The sum of 9 for step_x__0 shows that its table was left alone, and 1 for
  // input_1 against 5 for input_2 shows the same for A and a.
  const Json result = run(R"j({"activities":[
      {"operatorId":"A","type":"rows","settings":{"rows":[{"n":1}]}},
      {"operatorId":"a","type":"rows","settings":{"rows":[{"n":2},{"n":3}]}},
      {"operatorId":"a-","type":"rows","settings":{"rows":[{"n":4}]}},
      {"operatorId":"x__0","type":"rows","settings":{"rows":[{"n":9}]}},
      {"operatorId":"x","type":"transform","dependencies":["a"],"operations":{"where":[{"value":0}],"sort":{}}},
      {"operatorId":"q","type":"sql","dependencies":["A","a","a-","x__0","x"],"settings":{"query":
        "SELECT (SELECT sum(n) FROM input_1) AS one, (SELECT sum(n) FROM input_2) AS two, (SELECT sum(n) FROM input_3) AS three, (SELECT sum(n) FROM step_x__0) AS four, (SELECT sum(n) FROM step_x) AS five"}},
      {"operatorId":"r","type":"sql","dependencies":["A","a"],"settings":{"query":"SELECT * FROM step_a"}},
      {"operatorId":"s","type":"sql","dependencies":["x","a","A","a-"],"settings":{"query":"SELECT * FROM STEP_A"}},
      {"operatorId":"t","type":"sql","dependencies":["a-","x__0","a_"],"settings":{"query":"SELECT * FROM step_a_"}},
      {"operatorId":"a_","type":"rows","settings":{"rows":[{"n":5}]}},
      {"operatorId":"u","type":"sql","dependencies":["A","a"],"settings":{"query":"SELECT * FROM step_x"}}]})j");
  EXPECT_TRUE(result["steps"]["x"]["status"] == "done") << result.dump();
  EXPECT_EQ(result["steps"]["q"]["rows"], parse_json(R"([{"one":1,"two":5,"three":4,"four":9,"five":5}])"));
  // A view name that several inputs would share is never made; naming it says why.
  const std::pair<const char*, const char*> refused[] = {
      {"r", "Steps A and a differ only in letter case, so use input_1 and input_2 for them."},
      {"s", "Steps a and A differ only in letter case, so use input_2 and input_3 for them."},
      {"t", "Steps a- and a_ give the same name step_a_, so use input_1 and input_3 for them."},
  };
  // The sentences name inputs by their place in the step's own dependencies: s lists x, a, A, a-,
  // so the clash is between input_2 and input_3. Its query says STEP_A, so the name is recognised
  // in either case.
  for (const auto& [id, sentence] : refused) {
    SCOPED_TRACE(id);
    EXPECT_EQ(result["steps"][id]["status"], "failed");
    EXPECT_EQ(result["steps"][id]["error"], sentence);
  }
  // Step u does have the clashing inputs A and a, but it asks for step_x, which is not among its
  // dependencies. The advice about clashing names must not appear for that.
  EXPECT_EQ(result["steps"]["u"]["error"].get<std::string>().rfind("Table with name step_x does not exist!", 0), 0u)
      << "a name that is missing for another reason keeps the database's wording";
}

}  // namespace
}  // namespace vt::dataprep
