// Filtering, de-duplicating and sorting rows in a flow.
#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

const char* kNumbers = R"([{"n":1,"s":"a"},{"n":2,"s":"b"},{"n":3,"s":""},{"n":4,"s":null},{"n":5,"s":"e"}])";

TEST_F(TransformTest, WhereKeepsTheRowsThatMeetItsConditions) {
  run_all({
      {"equality is the default comparison", kNumbers, R"({"where":[{"columnName":"s","value":"b"}]})",
       R"([{"n":2,"s":"b"}])"},
      {"filter is the same transform; words with underscores; a number in text on a numeric column", kNumbers,
       R"({"filter":[{"column_name":"n","operation":"greater_than_or_equal_to","value":" 4 "}]})",
       R"([{"n":4,"s":null},{"n":5,"s":"e"}])"},
      {"OR, AND, OR: AND binds first and the last logical is not used", kNumbers,
       R"({"where":[{"columnName":"n","operation":"=","value":1,"logical":"or"},
                    {"columnName":"n","operation":">","value":3,"logical":" AND "},
                    {"columnName":"n","operation":">","value":4,"logical":"OR"}]})",
       R"([{"n":1,"s":"a"},{"n":5,"s":"e"}])"},
      {"a logical word that is neither AND nor OR counts as AND", kNumbers,
       R"({"where":[{"columnName":"n","operation":">","value":1,"logical":"xor"},
                    {"columnName":"n","operation":"<","value":3}]})",
       R"([{"n":2,"s":"b"}])"},
      {"statements without a column are passed over", kNumbers,
       R"({"where":[{"value":1},{"columnName":"n","operation":"IN","value":"1, 3"}]})",
       R"([{"n":1,"s":"a"},{"n":3,"s":""}])"},
      {"IS EMPTY takes nulls and empty texts", kNumbers, R"({"where":[{"columnName":"s","operation":"is empty"}]})",
       R"([{"n":3,"s":""},{"n":4,"s":null}])"},
      {"BETWEEN on a numeric column", kNumbers,
       R"({"where":[{"columnName":"n","operation":"between","value":"2, 3"}]})",
       R"([{"n":2,"s":"b"},{"n":3,"s":""}])"},
      {"NOT IN and DOES NOT CONTAIN", kNumbers,
       R"({"where":[{"columnName":"n","operation":"not in","value":[1,2]},
                    {"columnName":"s","operation":"does not contain","value":"e"}]})",
       R"([{"n":3,"s":""}])"},
      {"a value taken from another column", R"([{"a":5,"b":3},{"a":1,"b":3}])",
       R"({"where":[{"columnName":"a","operation":">","value_source":"column","value_column":"b"}]})",
       R"([{"a":5,"b":3}])"},
      {"a struct path", R"([{"p":{"x":1}},{"p":{"x":2}}])", R"({"where":[{"columnName":"p.x","value":2}]})",
       R"([{"p":{"x":2}}])"},
      {"a data type compares a text column as numbers; text that is not a number matches nothing",
       R"([{"amt":"5"},{"amt":"12"},{"amt":"x"}])",
       R"({"where":[{"columnName":"amt","operation":">","value":6,"data_type":"integer"}]})", R"([{"amt":"12"}])"},
      {"a data type with IN on a text column", R"([{"amt":"5"},{"amt":"12"},{"amt":"x"}])",
       R"({"where":[{"columnName":"amt","operation":"in","value":"5, 12","data_type":"int"}]})",
       R"([{"amt":"5"},{"amt":"12"}])"},
      {"a date data type on a text column", R"([{"d":"2024-01-05"},{"d":"2024-03-01"},{"d":"soon"}])",
       R"({"where":[{"columnName":"d","operation":"less than","value":"2024-02-01","data_type":"date"}]})",
       R"([{"d":"2024-01-05"}])"},
      {"seven days ago on a text column of dates",
       "SELECT 'recent' AS label, CAST(current_date - 3 AS VARCHAR) AS d "
       "UNION ALL SELECT 'old', CAST(current_date - 30 AS VARCHAR)",
       R"({"where":[{"columnName":"d","operation":"greater than","value_source":"current_date",
                     "value_offset_amount":7,"value_offset_unit":"days","value_offset_direction":"ago"}],
           "select":[{"columnName":"label"}]})",
       R"([{"label":"recent"}])"},
      {"an offset after today, in text, with the default unit",
       "SELECT 'soon' AS label, current_date + 3 AS d UNION ALL SELECT 'later', current_date + 30",
       R"({"where":[{"columnName":"d","operation":"<","value_source":"current_date",
                     "value_offset_amount":"7"}],"select":[{"columnName":"label"}]})",
       R"([{"label":"soon"}])"},
      {"a negative amount before today is after it",
       "SELECT 'soon' AS label, current_date + 3 AS d UNION ALL SELECT 'later', current_date + 30",
       R"({"where":[{"columnName":"d","operation":"<","value_source":"current_date",
                     "value_offset_amount":-7,"value_offset_direction":"before"}],"select":[{"columnName":"label"}]})",
       R"([{"label":"soon"}])"},
      {"hours before now on a text column of times",
       "SELECT 'recent' AS label, CAST(CAST(now() AS TIMESTAMP) - INTERVAL 10 minute AS VARCHAR) AS at "
       "UNION ALL SELECT 'old', CAST(CAST(now() AS TIMESTAMP) - INTERVAL 3 hour AS VARCHAR)",
       R"({"where":[{"columnName":"at","operation":">=","value_source":"current_datetime",
                     "value_offset_amount":1,"value_offset_unit":"HOURS","value_offset_direction":"Before now"}],
           "select":[{"columnName":"label"}]})",
       R"([{"label":"recent"}])"},
      {"an amount of 0 leaves today unchanged, whatever the unit",
       "SELECT 'today' AS label, current_date AS d UNION ALL SELECT 'past', current_date - 1",
       R"({"where":[{"columnName":"d","value_source":"current_date","value_offset_amount":"0",
                     "value_offset_unit":"fortnight"}],"select":[{"columnName":"label"}]})",
       R"([{"label":"today"}])"},
  });
}

TEST_F(TransformTest, WhereRefusesWhatItCannotFilterOn) {
  run_all({
      {"a name that is no column", kNumbers, R"({"where":[{"columnName":"zz","value":1}]})",
       R"({"error":"There is no column called \"zz\" to filter on."})"},
      {"a struct path into no column", kNumbers, R"({"where":[{"columnName":"zz.a","value":1}]})",
       R"({"error":"There is no column called \"zz.a\". Columns here: n, s"})"},
      {"an offset unit outside the list", kNumbers,
       R"({"where":[{"columnName":"s","value_source":"current_date","value_offset_amount":2,
                     "value_offset_unit":"fortnight"}]})",
       R"({"error":"Unknown date offset unit 'fortnight'. Use second, minute, hour, day, week, month or year."})"},
      {"an offset amount that is no number", kNumbers,
       R"({"where":[{"columnName":"s","value_source":"current_date","value_offset_amount":"soon"}]})",
       R"({"error":"The date offset must be a number, not 'soon'."})"},
      {"an unknown comparison word", kNumbers, R"({"where":[{"columnName":"n","operation":"approx","value":1}]})",
       R"({"error":"Unknown comparison: 'approx'"})"},
      {"BETWEEN with one bound", kNumbers, R"({"where":[{"columnName":"n","operation":"between","value":"10"}]})",
       R"({"error":"Between needs two values, like 10, 20"})"},
  });
}

TEST_F(TransformTest, DedupeKeepsOneRowPerKey) {
  const char* rows = R"([{"a":1,"b":"x"},{"a":1,"b":"z"},{"a":1,"b":"x"},{"a":2,"b":"y"}])";
  run_all({
      {"without keys, rows equal in every column", rows, R"({"dedupe":[{}]})",
       R"([{"a":1,"b":"x"},{"a":1,"b":"z"},{"a":2,"b":"y"}])"},
      {"names that are no column are dropped from the keys", rows, R"({"dedupe":[{"columnName":"nope"}]})",
       R"([{"a":1,"b":"x"},{"a":1,"b":"z"},{"a":2,"b":"y"}])"},
      {"a list of keys, one row of each group", rows,
       R"({"dedupe":[{"column_name":["a","nope"]}],"select":[{"columnName":"a"}]})", R"([{"a":1},{"a":2}])"},
      {"keys from several statements", rows, R"({"dedupe":[{"columnName":"a"},{"columnName":"b"}]})",
       R"([{"a":1,"b":"x"},{"a":1,"b":"z"},{"a":2,"b":"y"}])"},
  });
}

TEST_F(TransformTest, SortOrdersRowsWithNullsLast) {
  const char* rows = R"([{"k":"b","n":2},{"k":null,"n":9},{"k":"a","n":1},{"k":"b","n":null},{"k":"a","n":3}])";
  run_all({
      {"ascending by default, nulls last", rows, R"({"sort":[{"columnName":"k"},{"columnName":"n","orderby":"desc"}]})",
       R"([{"k":"a","n":3},{"k":"a","n":1},{"k":"b","n":2},{"k":"b","n":null},{"k":null,"n":9}])", true},
      {"descending puts nulls last too", rows, R"({"sort":[{"column_name":"k","orderby":"DESCENDING"},
                                                         {"columnName":"n","orderby":"ASC"}]})",
       R"([{"k":"b","n":2},{"k":"b","n":null},{"k":"a","n":1},{"k":"a","n":3},{"k":null,"n":9}])", true},
      {"no column to sort by passes the rows through", R"([{"n":1}])", R"({"sort":[{"orderby":"desc"}]})",
       R"([{"n":1}])"},
      {"a missing column", rows, R"({"sort":[{"columnName":"x"}]})",
       R"({"error":"There is no column called \"x\". Columns here: k, n"})"},
  });
}

// Operations after a sort in one step keep the sorted order in the step's table, over enough
// rows for several row groups (where stored tables read in any order lose it).
TEST_F(TransformTest, OperationsAfterASortKeepItsOrder) {
  const Json result = run(R"j({"activities":[
      {"operatorId":"seed","type":"rows","settings":{"rows":[{"seed":1}]}},
      {"operatorId":"src","type":"sql","dependencies":["seed"],"settings":{"query":
        "SELECT (i * 7919) % 1000003 AS x, i AS y FROM range(600000) t(i)"}},
      {"operatorId":"t","type":"prep","dependencies":["src"],"operations":{
        "sort":[{"columnName":"x"}],"select":[{"columnName":"x"}]}},
      {"operatorId":"check","type":"sql","dependencies":["t"],"settings":{"query":
        "SELECT count(*) FILTER (WHERE x < before) AS out_of_order, count(*) AS n FROM (SELECT x, lag(x) OVER (ORDER BY rowid) AS before FROM s_t)"}}]})j");
  EXPECT_EQ(result["steps"]["t"]["columns"], parse_json(R"(["x"])"));
  EXPECT_EQ(result["steps"]["check"]["rows"], parse_json(R"([{"out_of_order":0,"n":600000}])"));
}

}  // namespace
}  // namespace vt::dataprep
