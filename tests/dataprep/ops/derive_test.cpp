// Extracting patterns and computing new columns in a flow, and refusing SQL that is more than an
// expression.
#include <filesystem>

#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

// Covers which part of a match ends up in the new column, what null and unmatched text become, and
// which patterns are refused. Without a name of its own the column is called after its source, as
// in `s_extract`.
TEST_F(TransformTest, RegexExtractsAPatternIntoANewColumn) {
  // The `j` delimiter is needed because patterns such as `(\\d+)` put `)"` inside the JSON, which
  // would end a plain raw string. The doubled backslashes are JSON escapes, so `\\d` reaches the
  // database as `\d`.
  const char* rows = R"j([{"s":"order 12-x (7)","n":3},{"s":null,"n":4}])j";
  // Null input stays null, while text without a match gives empty text, so the two can be told
  // apart. The statement for the column "gone" carries the pattern "(", which would not compile;
  // it is passed over all the same, so a missing column must be noticed before its pattern is
  // checked. A group number may arrive as text ("2") or as a number.
  run_all({
      // By default group 1 when the pattern holds "(" and no "(?:", else the whole match; and the
      // whole match when the pattern has no group 1 to give.
      {"a pattern with (?: gives the whole match, even beside a capturing group", rows,
       R"j({"regex":[{"columnName":"s","value":"(\\d+)-(?:x)"}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"s_extract":"12-x"},{"s":null,"n":4,"s_extract":null}])j"},
      {"a capturing group alone is extracted", rows, R"j({"regex":[{"columnName":"s","value":"(\\d+)-x"}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"s_extract":"12"},{"s":null,"n":4,"s_extract":null}])j"},
      {"escaped parentheses are no group: the whole match", rows,
       R"j({"regex":[{"columnName":"s","value":"\\(\\d+\\)","new_column_name":"paren"}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"paren":"(7)"},{"s":null,"n":4,"paren":null}])j"},
      {"a group inside escaped parentheses is extracted", rows,
       R"j({"regex":[{"columnName":"s","value":"\\((\\d+)\\)","new_column_name":"inner"}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"inner":"7"},{"s":null,"n":4,"inner":null}])j"},
      {"only non-capturing groups: the whole match; a number column is read as text", rows,
       R"j({"regex":[{"columnName":"s","value":"(?:\\d+)-x","new_column_name":"m"},
                    {"column_name":"n","value":"\\d","new_column_name":"digit"}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"m":"12-x","digit":"3"},{"s":null,"n":4,"m":null,"digit":"4"}])j"},
      {"a group asked for by number; group 0 means the default", rows,
       R"j({"regex":[{"columnName":"s","value":"(\\w+) (\\d+)","group":"2","new_column_name":"second"},
                    {"columnName":"n","value":"(\\d)","group":0,"new_column_name":"first"}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"second":"12","first":"3"},{"s":null,"n":4,"second":null,"first":"4"}])j"},
      {"no match gives empty text; statements for missing columns are passed over", rows,
       R"j({"regex":[{"columnName":"s","value":"z+","new_column_name":"z"},{"columnName":"gone","value":"("}]})j",
       R"j([{"s":"order 12-x (7)","n":3,"z":""},{"s":null,"n":4,"z":null}])j"},
      {"a pattern that does not compile", rows, R"j({"regex":[{"columnName":"s","value":"(abc"}]})j",
       R"j({"error":"That pattern is not valid: missing ): (abc"})j"},
      {"look-ahead is not in the database's dialect", rows, R"j({"regex":[{"columnName":"s","value":"a(?=b)"}]})j",
       R"j({"error":"That pattern is not valid: invalid perl operator: (?="})j"},
  });
}

// The statements are accepted under `custom` and under `derive`. Most cases add a `select` to cut
// the result down to the columns under test, which works because selecting happens after the new
// columns exist.
TEST_F(TransformTest, CustomAddsComputedColumns) {
  // The second row holds a text that is no date and nulls, so the date cases also show that
  // unreadable input gives null instead of failing the step.
  const char* rows = R"([{"id":1,"a":"2024-03-10","b":"2024-03-01","n":"3","tag":"x"},
                         {"id":2,"a":"bad","b":null,"n":null,"tag":"y"}])";
  // From 2024-03-01 to 2024-03-10 is 9 days, and 3 days before 2024-03-10 is 2024-03-07. Today,
  // now and the unique id differ on each run, so a `where` checks their form and a wrong one would
  // drop the only row. In the condition case `then_value` "a" names a column, so row 1 gets that
  // column's "2024-03-10", while "yes" names none and stays text. The unknown operation "nearly"
  // sets no condition, so `value` applies to both rows.
  run_all({
      {"constants: text, a number when numeric is set, else its text", rows,
       R"({"custom":[{"new_column_name":"c1","value":"hi"},{"new_column_name":"c2","value":"5","numeric":true},
                     {"new_column_name":"c3","value":5},{"new_column_name":"c4"}],
           "select":[{"columnName":"c1"},{"columnName":"c2"},{"columnName":"c3"},{"columnName":"c4"}]})",
       R"([{"c1":"hi","c2":5,"c3":"5","c4":""},{"c1":"hi","c2":5,"c3":"5","c4":""}])"},
      {"an expression of the user's own, and another column's value", rows,
       R"({"derive":[{"new_column_name":"twice","value_source":"expression","expression":" id * 2 "},
                     {"new_column_name":"copy","value_source":"column","value_column":"tag"}],
           "select":[{"columnName":"id"},{"columnName":"twice"},{"columnName":"copy"}]})",
       R"([{"id":1,"twice":2,"copy":"x"},{"id":2,"twice":4,"copy":"y"}])"},
      {"days between two dates, and a date some days before another", rows,
       R"({"custom":[{"new_column_name":"gap","value_source":"date_diff_days","date_start_column":"a",
                      "date_end_column":"b"},
                     {"new_column_name":"earlier","value_source":"date_sub_days","date_base_column":"a",
                      "date_days_column":"n"}],
           "select":[{"columnName":"id"},{"columnName":"gap"},{"columnName":"earlier"}]})",
       R"([{"id":1,"gap":9,"earlier":"2024-03-07"},{"id":2,"gap":null,"earlier":null}])"},
      {"today, now and a unique id, each in its text form", R"([{"id":1}])",
       R"({"custom":[{"new_column_name":"today","value_source":"current_date"},
                     {"new_column_name":"now","value_source":"current_datetime"},
                     {"new_column_name":"uid","value_source":"unique_id"}],
           "where":[{"columnName":"today","operation":"matches","value":"^\\d{4}-\\d{2}-\\d{2}$"},
                    {"columnName":"now","operation":"matches","value":"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"},
                    {"columnName":"uid","operation":"matches","value":"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"}],
           "select":[{"columnName":"id"}]})",
       R"([{"id":1}])"},
      {"under a condition: the value where it fails, the then side where it holds", rows,
       R"({"custom":[{"new_column_name":"kind","value":"other","columnName":"tag","operation":"equals",
                      "condition_value":"x","then_value":"a"},
                     {"new_column_name":"flag","value":"no","columnName":"id","operation":">","condition_value":1,
                      "then_value":"yes"},
                     {"new_column_name":"plain","value":"v","columnName":"id","operation":"nearly"}],
           "select":[{"columnName":"kind"},{"columnName":"flag"},{"columnName":"plain"}]})",
       R"([{"kind":"2024-03-10","flag":"no","plain":"v"},{"kind":"other","flag":"yes","plain":"v"}])"},
      {"a new column with an existing name replaces it and moves last", R"([{"a":1,"b":2}])",
       R"({"custom":[{"new_column_name":"a","value_source":"expression","value":"a + b"}]})",
       R"([{"b":2,"a":3}])", true},
      {"a statement without a name", rows, R"({"custom":[{"value":"x"}]})",
       R"({"error":"Give the new column a name."})"},
      {"an expression source without an expression", rows,
       R"({"custom":[{"new_column_name":"e","value_source":"expression","expression":"  "}]})",
       R"({"error":"Type the expression for the new column."})"},
      {"a missing column", rows, R"({"custom":[{"new_column_name":"e","value_source":"column","value_column":"q"}]})",
       R"({"error":"There is no column called \"q\". Columns here: id, a, b, n, tag"})"},
  });
}

// A user's expression may not carry statements of its own: the file they would write never
// appears, in a preview or a real run.
TEST_F(TransformTest, CustomRefusesAnExpressionThatIsMoreThanOneSelect) {
  // The file's existence is the evidence of whether a statement ran. All runs share this path and
  // nothing removes the file in between, so one written early would fail the later checks too.
  const auto target = (work_.path() / "written.csv").string();
  const std::string copy = "COPY (SELECT 42) TO '" + target + "'";
  const std::string refused = "The expression for the new column must be one SQL expression, not more statements.";
  struct Case {
    const char* name;
    // Built as Json, not as a literal, because the statements contain the path, which is known
    // only at run time.
    Json statements;
  };
  // The first case finishes the select by itself and goes on with a COPY. In the second, each
  // expression is valid alone: `1 --` is a number with a comment, the other a quoted text. Put one
  // after the other in a select, the comment swallows the opening quote, the line break ends the
  // comment, and the COPY stands as a statement. `$p$` quotes the path because a single quote
  // would end the text early.
  const Case cases[] = {
      {"a second statement after the expression",
       Json::array({{{"new_column_name", "z"}, {"value_source", "expression"},
                     {"expression", "1 AS z FROM \"s_in\"; " + copy + "; SELECT 1"}}})},
      {"a statement hidden by one expression's comment and another's text",
       Json::array({{{"new_column_name", "id"}, {"value_source", "expression"}, {"expression", "1 --"}},
                    {{"new_column_name", "b"}, {"value_source", "expression"},
                     {"expression", "'\n; COPY (SELECT 42) TO $p$" + target + "$p$; --'"}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json activities = input_activities(R"([{"id":1}])");
    activities.push_back({{"operatorId", "t"}, {"type", "transform"}, {"dependencies", {"in"}},
                          {"operations", {{"custom", c.statements}}}});
    // Both ways of running a flow have to refuse the expression, so each is tried with the same
    // activities.
    for (bool preview : {true, false}) {
      RunOptions options;
      options.preview = preview;
      const Json info = run(Json{{"activities", activities}}.dump(), options)["steps"]["t"];
      EXPECT_EQ(info.value("status", ""), "failed") << info.dump();
      EXPECT_EQ(info.value("error", ""), refused);
      // Checked besides the error, because a step could report a failure after the COPY had
      // already written its file.
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

}  // namespace
}  // namespace vt::dataprep
