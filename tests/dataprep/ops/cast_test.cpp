// Converting column types in a flow, and the report of values that did not convert in each of
// the three modes.
#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

// All text: every column is VARCHAR, as an API's values often are.
const char* kRaw = R"([
  {"k":1,"id":"9007199254740993","amt":"1,234.9","d":"03/15/2024","ok":"Y"},
  {"k":2,"id":"1e20","amt":"-7.5","d":"20240102","ok":"no"},
  {"k":3,"id":"","amt":"x","d":"someday","ok":"maybe"},
  {"k":4,"id":null,"amt":null,"d":"2024-03-01T10:11:12","ok":null}])";

// Builds the operations for kRaw: four casts, one for each column but k, and a sort on k that
// fixes the row order so results can be compared directly. The modes are matched to the casts by
// position.
std::string cast_operations(const char* modes_json) {
  // Both columnName and column_name appear on purpose of coverage: the cast has to accept either
  // spelling.
  Json statements = parse_json(R"([{"columnName":"id","data_type":"integer"},{"columnName":"amt","data_type":"int"},
                                   {"column_name":"d","data_type":"date"},{"columnName":"ok","data_type":"bool"}])");
  const Json modes = parse_json(modes_json);
  for (std::size_t i = 0; i < modes.size() && i < statements.size(); ++i) {
    // A null entry, or a list shorter than four, leaves on_error out of the statement altogether.
    // For example, ["fail",null,"Aside"] sets it for id and d but not for amt and ok.
    if (!modes[i].is_null()) statements[i]["on_error"] = modes[i];
  }
  return Json{{"cast", statements}, {"sort", {{"columnName", "k"}}}}.dump();
}

// Four values fail to convert: id "1e20", which is beyond BIGINT, amt "x", d "someday" and ok
// "maybe". The empty id in row 3 and the nulls in row 4 also end as null, but they are not counted
// because there was nothing to convert.
TEST_F(TransformTest, CastConvertsTypesAndReportsWhatDidNotConvert) {
  // The fraction is dropped toward zero, so "1,234.9" gives 1234 and "-7.5" gives -7. The first id
  // is 2^53 + 1, which a double cannot hold, so it would come out changed if the cast went through
  // DOUBLE.
  const char* converted_rows = R"([
    {"k":1,"id":9007199254740993,"amt":1234,"d":"2024-03-15","ok":true},
    {"k":2,"id":null,"amt":-7,"d":"2024-01-02","ok":false},
    {"k":3,"id":null,"amt":null,"d":null,"ok":null},
    {"k":4,"id":null,"amt":null,"d":"2024-03-01","ok":null}])";
  struct ModeCase {
    const char* name;
    const char* modes;     // on_error of each statement
    // A partial match: keys of the step info that are not listed here are not compared.
    const char* expected;  // keys the step info must hold
    // Chooses the check of the rows put aside in place of the check of the converted rows.
    bool aside = false;
  };
  // The mode holds for the whole step, not for one column: a single " FAIL " on d makes the
  // failures of id, amt and ok count too. In aside mode "rejected" counts values, not rows: row 2
  // fails on id, row 3 on amt, d and ok, which makes 4 values from 2 rows and leaves a row_count
  // of 2.
  const ModeCase cases[] = {
      {"null mode leaves them empty and counts them per column (text 1e20 is out of range, not a whole-query error)",
       R"([null,"skip"])",
       R"({"status":"done","could_not_convert":4,"could_not_convert_by_column":{"id":1,"amt":1,"d":1,"ok":1},
           "duck_types":{"k":"BIGINT","id":"BIGINT","amt":"BIGINT","d":"DATE","ok":"BOOLEAN"}})"},
      {"fail mode fails the step with the count by column", R"([null,null," FAIL "])",
       R"({"status":"failed","error":
           "4 value(s) could not be converted: id (1), amt (1), d (1), ok (1). Fix the data or set the cast to put them aside."})"},
      {"aside mode: the last mode word decides; rejected rows keep their text", R"(["fail",null,"Aside"])",
       R"({"status":"done","rejected":4,"rejected_by_column":{"id":1,"amt":1,"d":1,"ok":1},
           "rows":[{"k":1,"id":9007199254740993,"amt":1234,"d":"2024-03-15","ok":true},
                   {"k":4,"id":null,"amt":null,"d":"2024-03-01","ok":null}],"row_count":2})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json activities = input_activities(kRaw);
    activities.push_back({{"operatorId", "t"}, {"type", "prep"}, {"dependencies", {"in"}},
                          {"operations", parse_json(cast_operations(c.modes))}});
    const Json info = run(Json{{"activities", activities}}.dump())["steps"]["t"];
    const Json expected = parse_json(c.expected);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(info[key], value) << key << " in " << info.dump();
    if (c.aside) {
      // A rejected row comes back as it was before any cast, including values that would have
      // converted, such as "20240102". Both sides are sorted because the order of rejected rows is
      // not part of the check.
      EXPECT_EQ(sorted_rows(info["rejected_rows"]), sorted_rows(parse_json(R"([
          {"k":2,"id":"1e20","amt":"-7.5","d":"20240102","ok":"no"},
          {"k":3,"id":"","amt":"x","d":"someday","ok":"maybe"}])")));
    } else if (info["status"] == "done") {
      // Compared in order, which holds because of the sort on k. A failed step takes neither
      // branch, as its status and error were compared above.
      EXPECT_EQ(info["rows"], parse_json(converted_rows));
      EXPECT_FALSE(info.contains("rejected"));
    }
  }
}

// "1e400" is too large for a double and reads as infinity, so it counts together with "x" and
// makes 2. "5" converts, and the empty text is not counted.
TEST_F(TransformTest, CastCountsInfinitiesAmongTheValuesThatDidNotConvert) {
  Json activities = input_activities(R"([{"s":"1e400"},{"s":"5"},{"s":"x"},{"s":""}])");
  activities.push_back({{"operatorId", "t"}, {"type", "prep"}, {"dependencies", {"in"}},
                        {"operations", parse_json(R"({"cast":[{"columnName":"s","data_type":"double"}]})")}});
  const Json info = run(Json{{"activities", activities}}.dump())["steps"]["t"];
  EXPECT_EQ(info["could_not_convert"], 2) << info.dump();
  EXPECT_EQ(info["could_not_convert_by_column"], parse_json(R"({"s": 2})"));
}

// Each row gives a name, the input as JSON rows or as a SELECT, the operations and the expected
// rows. Where given, the last entry holds the expected database types, which catches a
// right-looking value in a column of the wrong type.
TEST_F(TransformTest, CastConvertsEachTypeItsOwnWay) {
  // SELECT input is used where the source type matters, since JSON rows cannot state HUGEINT or
  // DECIMAL. The largest HUGEINT does not fit BIGINT and becomes null, while -0.5 becomes 0.
  // "31/01/2024" can only be read day first, as there is no month 31. When a later statement
  // replaces an earlier one for the same column, the earlier result vanishes entirely: no column i
  // is left, only n as 7.0.
  run_all({
      {"text numbers with separators and spaces to doubles", R"([{"s":"1,234.5"},{"s":" 12 "},{"s":"n/a"}])",
       R"({"cast":[{"columnName":"s","data_type":"double"}]})", R"([{"s":1234.5},{"s":12.0},{"s":null}])", false,
       R"({"s":"DOUBLE"})"},
      {"a number that becomes an infinity did not convert, and is counted",
       R"([{"s":"1e400"},{"s":"-1e400"},{"s":"nan"},{"s":"2e300"}])",
       R"({"cast":[{"columnName":"s","data_type":"double"}]})", R"([{"s":null},{"s":null},{"s":null},{"s":2e300}])"},
      {"doubles to integers drop the fraction toward zero; large integers stay exact",
       "SELECT -2.7::DOUBLE AS x, 9007199254740993::HUGEINT AS h, 12.9::DECIMAL(5,1) AS m "
       "UNION ALL SELECT 2.7, 170141183460469231731687303715884105727::HUGEINT, -0.5",
       R"({"cast":[{"columnName":"x","data_type":"long"},{"columnName":"h","data_type":"int64"},
                   {"columnName":"m","data_type":"bigint"}]})",
       R"([{"x":-2,"h":9007199254740993,"m":12},{"x":2,"h":null,"m":0}])", false,
       R"({"x":"BIGINT","h":"BIGINT","m":"BIGINT"})"},
      {"numbers to text, timestamps and times; no type word is text", R"([{"n":5,"t":"2024-05-01 08:30:00","c":"10:15:00"}])",
       R"({"cast":[{"columnName":"n"},{"columnName":"t","data_type":"datetime"},{"columnName":"c","data_type":"time"}]})",
       R"([{"n":"5","t":"2024-05-01T08:30:00","c":"10:15:00"}])", false,
       R"({"n":"VARCHAR","t":"TIMESTAMP","c":"TIME"})"},
      {"day-first dates, and a new name that keeps the old column", R"([{"d":"31/01/2024"},{"d":"2024-02-03"}])",
       R"({"cast":[{"columnName":"d","data_type":"DATE","new_column_name":"day"}]})",
       R"([{"d":"31/01/2024","day":"2024-01-31"},{"d":"2024-02-03","day":"2024-02-03"}])"},
      {"booleans from words and numbers", R"([{"b":"TRUE"},{"b":"0"},{"b":"t"},{"b":"N"}])",
       R"({"cast":[{"columnName":"b","data_type":"boolean"}]})", R"([{"b":true},{"b":false},{"b":true},{"b":false}])"},
      {"an unknown type word is text; statements for missing columns are passed over", R"([{"n":1}])",
       R"({"cast":[{"columnName":"n","data_type":"money"},{"columnName":"zz","data_type":"int"}]})",
       R"([{"n":"1"}])"},
      {"a later statement for a column replaces the earlier one", R"([{"n":"7"}])",
       R"({"cast":[{"columnName":"n","data_type":"int","new_column_name":"i"},{"columnName":"n","data_type":"double"}]})",
       R"([{"n":7.0}])"},
  });
}

// A cast followed by other operations reports what a cast on its own reports, whichever
// names its results take: its own column, a new one, one a later statement replaces, or the
// name of a column the input already has.
TEST_F(TransformTest, CastInsideAChainReportsAsACastOnItsOwn) {
  // The last two rows are the delicate ones: a result takes the name id, or AMT, which differs
  // from the existing amt in case only, and DuckDB treats column names as case-insensitive.
  const char* cases[] = {
      R"([{"columnName":"amt","data_type":"int"},{"columnName":"id","data_type":"integer","new_column_name":"n"}])",
      R"([{"columnName":"amt","data_type":"int","new_column_name":"x"},{"columnName":"amt","data_type":"double"}])",
      R"([{"columnName":"amt","data_type":"int","new_column_name":"id"}])",
      R"([{"columnName":"d","data_type":"date","new_column_name":"AMT"},{"columnName":"ok","data_type":"bool"}])",
  };
  for (const char* statements : cases) {
    SCOPED_TRACE(statements);
    // Runs a new flow on the same input for each call, so the two reports share nothing but the
    // data.
    const auto info_of = [&](Json operations) {
      Json activities = input_activities(kRaw);
      activities.push_back({{"operatorId", "t"}, {"type", "prep"}, {"dependencies", {"in"}},
                            {"operations", std::move(operations)}});
      return run(Json{{"activities", activities}}.dump())["steps"]["t"];
    };
    const Json alone = info_of(Json{{"cast", parse_json(statements)}});
    // The sort adds a second operation without changing a value, so any difference in the report
    // comes from the chaining.
    const Json chained = info_of(Json{{"cast", parse_json(statements)}, {"sort", {{"columnName", "k"}}}});
    for (const char* key : {"status", "error", "could_not_convert", "could_not_convert_by_column", "columns", "duck_types"}) {
      // A key missing from both reports reads as null on both sides and passes, while a key
      // missing from just one fails unless the other holds null.
      EXPECT_EQ(chained.value(key, Json()), alone.value(key, Json())) << key;
    }
    // Only the chained flow is sorted, so the row order has to be evened out before comparing.
    EXPECT_EQ(sorted_rows(chained["rows"]), sorted_rows(alone["rows"]));
  }
}

// Values made anew each time they are read (here at random) are cast from one reading: the
// report counts the values the step's table holds as not converted, and putting rows aside
// loses and doubles none.
TEST_F(TransformTest, CastAfterValuesThatVaryReportsTheRowsItMade) {
  Json rows = Json::array();
  // About half of the 2000 rows draw 'x'. With this many, a count taken from a second reading
  // would seldom equal the count in the table.
  for (int k = 0; k < 2000; ++k) rows.push_back({{"k", k}});
  // An empty mode word behaves as the default: failed values become null and are counted.
  for (const char* mode : {"", "aside"}) {
    SCOPED_TRACE(mode);
    Json activities = input_activities(rows.dump());
    activities.push_back({{"operatorId", "t"}, {"type", "prep"}, {"dependencies", {"in"}},
                          {"operations", parse_json(std::string(R"({"custom":[{"new_column_name":"v",
                              "value_source":"expression","expression":"CASE WHEN random() < 0.5 THEN 'x' ELSE '1' END"}],
                              "cast":[{"columnName":"v","data_type":"int","on_error":")") + mode + R"("}]})")}});
    // Counts the nulls in the table that t made, independently of t's report. The expression
    // yields 'x' or '1' and no null, so a null v can come only from a failed cast.
    activities.push_back({{"operatorId", "n"}, {"type", "sql"}, {"dependencies", {"t"}},
                          {"settings", {{"query", "SELECT count(*) FILTER (WHERE v IS NULL) AS empty FROM data"}}}});
    const Json result = run(Json{{"activities", activities}}.dump());
    const Json& info = result["steps"]["t"];
    // Stops the test here, because the checks below read entries that a failed step need not have.
    ASSERT_EQ(info["status"], "done") << info.dump();
    if (std::string(mode) == "aside") {
      // With one cast per row, the number of rejected values equals the number of rejected rows,
      // so both parts must add up to the 2000 rows that went in.
      EXPECT_EQ(info["rejected"].get<int>() + info["row_count"].get<int>(), 2000);
      // A kept row with a null v would mean that the choice of rows and the cast had seen
      // different values.
      EXPECT_EQ(result["steps"]["n"]["rows"][0]["empty"], 0);
    } else {
      EXPECT_EQ(info["could_not_convert"], result["steps"]["n"]["rows"][0]["empty"]);
    }
  }
}

// Which row of a key a dedupe keeps is the database's choice, and it may choose anew each time
// the rows are read (they span several row groups here): the report counts the values of the
// rows the step's table holds, and a cast that refuses them fails the step.
TEST_F(TransformTest, CastAfterADedupeReportsTheRowsItKept) {
  for (const char* mode : {"", "fail"}) {
    SCOPED_TRACE(mode);
    // The numbers 0 to 599999 are folded onto 300000 keys, so each key has two rows: k 5 comes
    // from i = 5 with 'x' and from i = 300005 with '1'. The count of failures therefore depends on
    // which row of each pair is kept. The raw string needs the delimiter j because the query
    // contains a bracket followed by a quote, which would end a plain one.
    const Json result = run(std::string(R"j({"activities":[
        {"operatorId":"seed","type":"rows","settings":{"rows":[{"seed":1}]}},
        {"operatorId":"src","type":"sql","dependencies":["seed"],"settings":{"query":
          "SELECT i % 300000 AS k, CASE WHEN i < 300000 THEN 'x' ELSE '1' END AS v FROM range(600000) t(i)"}},
        {"operatorId":"t","type":"prep","dependencies":["src"],"operations":{
          "dedupe":[{"columnName":"k"}],"cast":[{"columnName":"v","data_type":"int","on_error":")j") +
                            mode + R"j("}]}},
        {"operatorId":"n","type":"sql","dependencies":["t"],"settings":{"query":
          "SELECT count(*) FILTER (WHERE v IS NULL) AS empty FROM data"}}]})j");
    const Json& info = result["steps"]["t"];
    if (std::string(mode) == "fail") {
      EXPECT_EQ(info["status"], "failed") << info.dump().substr(0, 300);
      // A failed step leaves no table to count, so the comparison with n is skipped.
      continue;
    }
    ASSERT_EQ(info["status"], "done") << info.dump().substr(0, 300);
    // The expected number is not fixed, as it varies with the rows kept. What must hold is that
    // the report and the table agree.
    EXPECT_EQ(info["could_not_convert"], result["steps"]["n"]["rows"][0]["empty"]);
  }
}

}  // namespace
}  // namespace vt::dataprep
