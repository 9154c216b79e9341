// Pivoting values into columns and columns into rows in a flow.
#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

// North has Q1 twice, so a pivot must aggregate, and south has no Q1, so one cell has no rows
// behind it.
const char* kQuarters = R"([
  {"region":"north","q":"Q1","amount":10,"note":"a"},{"region":"north","q":"Q2","amount":5,"note":"b"},
  {"region":"north","q":"Q1","amount":1,"note":"c"},{"region":"south","q":"Q2","amount":7,"note":"d"}])";

// The same `pivot` statements work in both directions: an `operation` of unpivot, in any case and
// with spaces around it, turns columns into rows, and anything else shown here pivots.
TEST_F(TransformTest, PivotTurnsValuesIntoColumnsAndBack) {
  // North's Q1 sums to 10 + 1 = 11. South's empty Q1 cell is null for a sum but 0 for a count,
  // which is the aggregate used when none is chosen. Unpivoted values share one column, so numbers
  // become text: 5 turns into "5".
  run_all({
      {"a sum per group and pivot value", kQuarters,
       R"({"pivot":[{"columnName":"region","columnName_1":"q","value":"amount","case":"sum"}]})",
       R"([{"region":"north","Q1":11,"Q2":5},{"region":"south","Q1":null,"Q2":7}])"},
      {"count without a value counts the pivot column's values", kQuarters,
       R"({"pivot":{"operation":"pivot","columnName":["region"],"columnName_1":"q"}})",
       R"([{"region":"north","Q1":2,"Q2":1},{"region":"south","Q1":0,"Q2":1}])"},
      {"without group columns the database groups by every other column", R"([{"k":1,"q":"a"},{"k":1,"q":"b"}])",
       R"({"pivot":[{"columnName_1":"q"}]})", R"([{"k":1,"a":1,"b":1}])"},
      {"unpivot makes every value text, under default names", R"([{"id":1,"n":5,"s":"x"},{"id":2,"n":6,"s":"y"}])",
       R"({"pivot":[{"operation":"unpivot","columnName":["n","s"]}]})",
       R"([{"id":1,"attribute":"n","value":"5"},{"id":1,"attribute":"s","value":"x"},
           {"id":2,"attribute":"n","value":"6"},{"id":2,"attribute":"s","value":"y"}])", false,
       R"({"id":"BIGINT","attribute":"VARCHAR","value":"VARCHAR"})"},
      {"unpivot of one column under names of its own", R"([{"id":1,"n":5}])",
       R"({"pivot":[{"operation":" Unpivot ","columnName":"n","new_column_name":"field","new_column_name_1":"val"}]})",
       R"([{"id":1,"field":"n","val":"5"}])"},
      {"pivot without the column whose values become columns", kQuarters, R"({"pivot":[{"value":"amount"}]})",
       R"({"error":"Pick the column whose values become the new columns."})"},
      {"pivot with an aggregate other than count and no value column", kQuarters,
       R"({"pivot":[{"columnName_1":"q","case":"SUM"}]})", R"({"error":"Pick the column to sum."})"},
      {"pivot with an unknown aggregate", kQuarters, R"({"pivot":[{"columnName_1":"q","value":"amount","case":"mode"}]})",
       R"({"error":"Unknown aggregate 'MODE'. Use sum, avg, min, max, count, count distinct, first, last, median."})"},
      {"unpivot without columns", kQuarters, R"({"pivot":[{"operation":"UNPIVOT"}]})",
       R"({"error":"Pick the columns to turn into rows."})"},
      {"unpivot of a missing column", kQuarters, R"({"pivot":[{"operation":"UNPIVOT","columnName":["amount","x"]}]})",
       R"({"error":"There is no column called \"x\". Columns here: region, q, amount, note"})"},
  });
}

// Chains two steps to show that the shape survives the round trip but the types do not: `n` comes
// back as "5" and "6", because the long form holds text.
TEST_F(TransformTest, UnpivotThenPivotGivesTheTableBackAsText) {
  Json activities = input_activities(R"([{"id":1,"n":5,"s":"x"},{"id":2,"n":6,"s":"y"}])");
  activities.push_back({{"operatorId", "long"}, {"type", "reshape"}, {"dependencies", {"in"}},
                        {"operations", parse_json(R"({"pivot":[{"operation":"UNPIVOT","columnName":["n","s"]}]})")}});
  // Each pair of `id` and `attribute` has exactly one value in the long table, so "first" simply
  // picks it. The sort is needed because the rows are compared below in their order.
  activities.push_back(
      {{"operatorId", "wide"}, {"type", "reshape"}, {"dependencies", {"long"}},
       {"operations", parse_json(R"({"pivot":[{"columnName":"id","columnName_1":"attribute","value":"value",
                                              "case":"first"}],"sort":[{"columnName":"id"}]})")}});
  const Json info = run(Json{{"activities", activities}}.dump())["steps"]["wide"];
  EXPECT_EQ(info["rows"], parse_json(R"([{"id":1,"n":"5","s":"x"},{"id":2,"n":"6","s":"y"}])")) << info.dump();
}

}  // namespace
}  // namespace vt::dataprep
