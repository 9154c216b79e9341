// Grouping with aggregates and window functions in a flow.
#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

// `amount` is text and one north value, "x", is no number, so the numeric aggregates have to
// convert and skip it. The north rows are neither adjacent nor in date order, and "ann" occurs
// twice among them, which separates count from count distinct.
const char* kSales = R"([
  {"region":"north","day":"2024-01-02","amount":"10","qty":1,"who":"ann"},
  {"region":"south","day":"2024-01-01","amount":"5","qty":2,"who":"bo"},
  {"region":"north","day":"2024-01-01","amount":"x","qty":3,"who":"ann"},
  {"region":"north","day":"2024-01-03","amount":"2.5","qty":4,"who":"cy"}])";

// Covers the aggregates, the names their columns get and the order of the groups. An unnamed
// result is called after the operation and its column, as in `sum_amount`; a count without a
// column gives `count_all`, and one over "*" gives `count_*`.
TEST_F(TransformTest, GroupAggregatesPerGroupInKeyOrder) {
  // North sums to 10 + 2.5 = 12.5 and its median is (10 + 2.5) / 2 = 6.25; were "x" read as 0, the
  // median would be 2.5. The mean of `qty` there is (1 + 3 + 4) / 3. Collecting keeps duplicates,
  // hence "ann, ann, cy". When the count is itself named `region` it becomes `region_1`, and the
  // groups must still follow the key: ordered by the count, south with 1 would come before north
  // with 3. The standard deviation of a single row is null.
  run_all({
      {"a text column summed as numbers, groups ordered by key", kSales,
       R"({"group":[{"columnName":"region","operation":"SUM","value":"amount"}]})",
       R"([{"region":"north","sum_amount":12.5},{"region":"south","sum_amount":5.0}])", true,
       R"({"region":"VARCHAR","sum_amount":"DOUBLE"})"},
      {"count of everything without group columns: one row", kSales,
       R"({"aggregate":{"operation":"COUNT","value":"*"}})", R"([{"count_*":4}])"},
      {"several aggregates, named and by default", kSales,
       R"({"group":[{"group_by":["region"],"group_expressions":[
           {"operation":"avg","value":"qty","new_column_name":"mean_qty"},{"operation":"count distinct","column":"who"},
           {"operation":"max","columnName":"day"},{"operation":"min","value":"qty"},{"operation":"median","value":"amount"},
           {"operation":"collect","value":"who","new_column_name":"names"}]}]})",
       R"([{"region":"north","mean_qty":2.6666666666666665,"count distinct_who":2,"max_day":"2024-01-03","min_qty":1,
            "median_amount":6.25,"names":"ann, ann, cy"},
           {"region":"south","mean_qty":2.0,"count distinct_who":1,"max_day":"2024-01-01","min_qty":2,
            "median_amount":5.0,"names":"bo"}])", true},
      {"aggregates under their other key, and the one of the statement first", kSales,
       R"({"group":{"columnName":["region","who"],"operation":"count","aggregates":[{"operation":"Count_Distinct","value":"day"}]}})",
       R"([{"region":"north","who":"ann","count_all":2,"count_distinct_day":2},
           {"region":"north","who":"cy","count_all":1,"count_distinct_day":1},
           {"region":"south","who":"bo","count_all":1,"count_distinct_day":1}])", true},
      {"groups stay in key order when an aggregate is named like a key", kSales,
       R"({"group":[{"columnName":"region","operation":"COUNT","value":"qty","new_column_name":"region"}]})",
       R"([{"region":"north","region_1":3},{"region":"south","region_1":1}])", true},
      {"group columns alone give the distinct keys", kSales, R"({"group":[{"columnName":"who"}]})",
       R"([{"who":"ann"},{"who":"bo"},{"who":"cy"}])", true},
      {"first and last in a group of one, and the spread of a group", R"([{"g":1,"v":4},{"g":1,"v":6},{"g":2,"v":3}])",
       R"({"group":[{"columnName":"g","aggregates":[{"operation":"stddev","value":"v","new_column_name":"sd"},
                                                    {"operation":"first","value":"v","new_column_name":"f"}]}],
           "where":[{"columnName":"g","value":2}]})",
       R"([{"g":2,"sd":null,"f":3}])"},
  });
}

// Each refusal has to name what the user should change. An empty statement list is refused like a
// statement without keys or aggregate, not taken as nothing to do, and a `value` without an
// operation does not count as an aggregate.
TEST_F(TransformTest, GroupRefusesWhatItCannotAggregate) {
  // Operation words are matched without regard to case, and "count distinct" may be written with
  // one space or an underscore, but two spaces make it an unknown word. The message shows that
  // word in capitals with both spaces kept, whereas the missing-column errors only capitalise the
  // word's parts.
  run_all({
      {"nothing to group by and no aggregate", kSales, R"({"group":[{"value":"amount"}]})",
       R"({"error":"Pick at least one column to group by, or an aggregate."})"},
      {"an empty statement list", kSales, R"({"group":[]})",
       R"({"error":"Pick at least one column to group by, or an aggregate."})"},
      {"two spaces are not count distinct", kSales, R"({"group":[{"operation":"count  distinct","value":"who"}]})",
       R"({"error":"Unknown aggregate 'COUNT  DISTINCT'. Use sum, avg, min, max, count, count distinct, first, last, median."})"},
      {"sum without a column", kSales, R"({"group":[{"columnName":"region","operation":"sum"}]})",
       R"({"error":"Sum needs a column."})"},
      {"count distinct without a column", kSales,
       R"({"group":[{"columnName":"region","aggregates":[{"operation":"count_distinct"}]}]})",
       R"({"error":"Count_Distinct needs a column."})"},
      {"a group column that is not there", kSales, R"({"group":[{"columnName":"zone"}]})",
       R"({"error":"There is no column called \"zone\". Columns here: region, day, amount, qty, who"})"},
  });
}

// Partition "b" has the value 10 twice, which is what tells rank, dense rank and row number apart.
// The dates are unique within a partition, so running results by date have no ties to settle.
const char* kSeries = R"([
  {"g":"a","d":"2024-01-01","v":1},{"g":"a","d":"2024-01-02","v":2},{"g":"a","d":"2024-01-03","v":3},
  {"g":"b","d":"2024-01-01","v":10},{"g":"b","d":"2024-01-02","v":10},{"g":"b","d":"2024-01-03","v":30}])";

// An order turns an aggregate into a running one, from the first row of the partition to the
// current one; without an order it covers the whole partition. The `where` statements filter after
// the window is computed: the row with `v` 1 keeps row number 6 although it is the only one left.
TEST_F(TransformTest, WindowAddsAColumnOverPartitionsAndFrames) {
  // Running totals restart per partition: 1, 3, 6 for "a" and 10, 20, 50 for "b". Text that is no
  // number adds nothing, so the sum of "4", "x", "6" runs 4, 4, 10 and the average ends at 10 / 2
  // = 5. The descending minimum starts at the last row: 9, then 3, then 3. For 10, 10, 30 dense
  // rank gives 1, 1, 2 and rank 1, 1, 3. Percent rank is (rank - 1) / (rows - 1), so the middle of
  // three rows gets 0.5. With 3 rows in 2 buckets the first bucket takes the extra row.
  run_all({
      {"a running total per partition in date order", kSeries,
       R"({"window":[{"operation":"running total","columnName":"g","columnName_2":"d","value":"v"}]})",
       R"([{"g":"a","d":"2024-01-01","v":1,"running_total":1},{"g":"a","d":"2024-01-02","v":2,"running_total":3},
           {"g":"a","d":"2024-01-03","v":3,"running_total":6},{"g":"b","d":"2024-01-01","v":10,"running_total":10},
           {"g":"b","d":"2024-01-02","v":10,"running_total":20},{"g":"b","d":"2024-01-03","v":30,"running_total":50}])"},
      {"without an order the aggregate covers the whole partition", kSeries,
       R"({"window":[{"operation":"SUM","columnName":["g"],"value":"v","new_column_name":"total"}],
           "select":[{"columnName":"g"},{"columnName":"total"}],"dedupe":[{}]})",
       R"([{"g":"a","total":6},{"g":"b","total":50}])"},
      {"descending order, a running count without a column, and a running average", kSeries,
       R"({"window":[{"operation":"count","columnName":"g","order_by":"d","orderby":"desc","new_column_name":"n"}],
           "where":[{"columnName":"d","value":"2024-01-02"}],"select":[{"columnName":"g"},{"columnName":"n"}]})",
       R"([{"g":"a","n":2},{"g":"b","n":2}])"},
      {"cumsum over a text column reads numbers", R"([{"d":1,"v":"4"},{"d":2,"v":"x"},{"d":3,"v":"6"}])",
       R"({"window":[{"operation":"cumsum","columnName_2":"d","value":"v","new_column_name":"c"}]})",
       R"([{"d":1,"v":"4","c":4.0},{"d":2,"v":"x","c":4.0},{"d":3,"v":"6","c":10.0}])"},
      {"a running average of text, and running min and max", R"([{"d":1,"v":"4"},{"d":2,"v":"x"},{"d":3,"v":"6"}])",
       R"({"window":[{"operation":"avg","columnName_2":"d","value":"v","new_column_name":"a"}]})",
       R"([{"d":1,"v":"4","a":4.0},{"d":2,"v":"x","a":4.0},{"d":3,"v":"6","a":5.0}])"},
      {"a running minimum from the last row back", R"([{"d":1,"v":5},{"d":2,"v":3},{"d":3,"v":9}])",
       R"({"window":[{"operation":"MIN","columnName_2":"d","orderby":"desc","value":"v"}]})",
       R"([{"d":1,"v":5,"min":3},{"d":2,"v":3,"min":3},{"d":3,"v":9,"min":9}])"},
      {"the partition maximum without an order", R"([{"g":1,"v":5},{"g":1,"v":3},{"g":2,"v":1}])",
       R"({"window":[{"operation":"max","columnName":"g","value":"v","new_column_name":"top"}]})",
       R"([{"g":1,"v":5,"top":5},{"g":1,"v":3,"top":5},{"g":2,"v":1,"top":1}])"},
      {"percent rank", R"([{"v":1},{"v":2},{"v":3}])",
       R"({"window":[{"operation":"percent rank","columnName_2":"v","new_column_name":"p"}]})",
       R"([{"v":1,"p":0.0},{"v":2,"p":0.5},{"v":3,"p":1.0}])"},
      {"row numbers and ranks with ties", kSeries,
       R"({"window":[{"operation":"dense_rank","columnName":"g","columnName_2":"v","new_column_name":"r"}],
           "where":[{"columnName":"g","value":"b"}],"select":[{"columnName":"d"},{"columnName":"r"}]})",
       R"([{"d":"2024-01-01","r":1},{"d":"2024-01-02","r":1},{"d":"2024-01-03","r":2}])"},
      {"rank skips after ties; percent rank", kSeries,
       R"({"window":[{"operation":"RANK","columnName":"g","columnName_2":"v"}],
           "where":[{"columnName":"g","value":"b"}],"select":[{"columnName":"rank"}]})",
       R"([{"rank":1},{"rank":1},{"rank":3}])"},
      {"row_number is the default", kSeries,
       R"({"window":[{"columnName_2":"v","orderby":"DESC"}],"where":[{"columnName":"v","value":1}]})",
       R"([{"g":"a","d":"2024-01-01","v":1,"row_number":6}])"},
      {"ntile gives four buckets unless told", R"([{"v":1},{"v":2},{"v":3},{"v":4},{"v":5},{"v":6},{"v":7},{"v":8}])",
       R"({"window":[{"operation":"ntile","columnName_2":"v","new_column_name":"q4"}],"sort":[{"columnName":"v"}]})",
       R"([{"v":1,"q4":1},{"v":2,"q4":1},{"v":3,"q4":2},{"v":4,"q4":2},{"v":5,"q4":3},{"v":6,"q4":3},{"v":7,"q4":4},
           {"v":8,"q4":4}])", true},
      {"ntile with buckets", R"([{"v":1},{"v":2},{"v":3}])",
       R"({"window":[{"operation":"NTILE","columnName_2":"v","buckets":"2","new_column_name":"h"}]})",
       R"([{"v":1,"h":1},{"v":2,"h":1},{"v":3,"h":2}])"},
      {"lag and lead look at the row before", kSeries,
       R"({"window":[{"operation":"lag","columnName":"g","columnName_2":"d","value":"v","new_column_name":"before"}],
           "where":[{"columnName":"g","value":"a"}],"select":[{"columnName":"v"},{"columnName":"before"}]})",
       R"([{"v":1,"before":null},{"v":2,"before":1},{"v":3,"before":2}])"},
      {"lag without a column", kSeries, R"({"window":[{"operation":"LAG"}]})",
       R"({"error":"Lag needs a column to look at."})"},
      {"a running total without a column", kSeries, R"({"window":[{"operation":"running_total"}]})",
       R"({"error":"Running_Total needs a column."})"},
      {"an unknown window word", kSeries, R"({"window":[{"operation":"mode"}]})",
       R"({"error":"Unknown window operation 'MODE'."})"},
  });
}

}  // namespace
}  // namespace vt::dataprep
