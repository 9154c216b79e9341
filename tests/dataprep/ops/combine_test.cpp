// Joining two tables and stacking tables in a flow.
#include "dataprep/ops/combine.hpp"
#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

// Key 2 is repeated on both sides; 1 and 3 are only in the first table, 4 only in the second.
const char* kLeft = R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":2,"name":"b2"},{"id":3,"name":"c"}])";
// Both tables have `id` and `name`, which makes the second table's copies come out as `id_2` and
// `name_2`, while `v` exists only here. No name occurs in both tables, so a join on `id` and
// `name` together matches nothing.
const char* kRight = R"([{"id":2,"name":"x","v":20},{"id":2,"name":"y","v":21},{"id":4,"name":"z","v":40}])";

// Each test builds a small flow as JSON, runs it through the fixture and inspects the step it
// cares about. `join_step` adds the wiring, so a case only spells out the step's type and its
// statements.
class CombineTest : public TransformTest {
 protected:
  // The info of a join step `j` of the two tables, its statements under the given key.
  Json join_step(const Json& step) {
    Json activities = input_activities(kLeft, "left");
    // Appended one by one because a flow has a single flat list of activities; pushing the whole
    // array would nest it as one element.
    for (const auto& a : input_activities(kRight, "right")) activities.push_back(a);
    Json join = step;
    join["operatorId"] = "j";
    // The order matters: the first dependency becomes the first table. Swapping them would move
    // the `_2` suffix to the other table's columns and turn left joins into right joins.
    join["dependencies"] = {"left", "right"};
    activities.push_back(join);
    return run(Json{{"activities", activities}}.dump())["steps"]["j"];
  }
};

// Every case runs its own flow over the same two tables. The cases also vary how the statements
// are written: under `settings` as an object or a list, or under `operations.join` with type
// `lookup`, so both the reading of the keys and the join itself are covered.
TEST_F(CombineTest, JoinsWithEveryJoinType) {
  // Two first-table rows with id 2 times two second-table rows with id 2 give these four pairs.
  // The outer joins add to them: left has 4 + 2 = 6 rows, right 4 + 1 = 5, full 4 + 2 + 1 = 7.
  const char* matched = R"([{"id":2,"name":"b","id_2":2,"name_2":"x","v":20},{"id":2,"name":"b","id_2":2,"name_2":"y","v":21},
                            {"id":2,"name":"b2","id_2":2,"name_2":"x","v":20},{"id":2,"name":"b2","id_2":2,"name_2":"y","v":21}])";
  struct Case {
    const char* name;
    const char* step;
    const char* extra;  // rows beyond the matched ones, or the whole expected rows when `matched_too` is false
    // Semi, anti, chosen-column and two-key cases turn this off because their rows have another
    // shape or leave out the matched pairs.
    bool matched_too = true;
  };
  const Case cases[] = {
      {"inner: every pair of matching rows, second-table names with _2",
       R"({"type":"join","settings":{"columnName_1":"id","columnName_2":"id"}})", "[]"},
      {"left: unmatched first rows with nulls",
       R"({"type":"lookup","operations":{"join":[{"join_type":"Left Outer Join","columnName_1":"id","columnName_2":"id"}]}})",
       R"([{"id":1,"name":"a","id_2":null,"name_2":null,"v":null},{"id":3,"name":"c","id_2":null,"name_2":null,"v":null}])"},
      {"right: unmatched second rows with nulls",
       R"({"type":"join","settings":[{"operation":"right","keys":[["id","id"]]}]})",
       R"([{"id":null,"name":null,"id_2":4,"name_2":"z","v":40}])"},
      {"full outer: unmatched rows of both sides",
       R"({"type":"join","settings":{"join_type":"outer","columnName_1":"id","columnName_2":"id"}})",
       R"([{"id":1,"name":"a","id_2":null,"name_2":null,"v":null},{"id":3,"name":"c","id_2":null,"name_2":null,"v":null},
           {"id":null,"name":null,"id_2":4,"name_2":"z","v":40}])"},
      {"semi: first rows that have a match, first columns only",
       R"({"type":"join","settings":{"join_type":"left semi","columnName_1":"id","columnName_2":"id"}})",
       R"([{"id":2,"name":"b"},{"id":2,"name":"b2"}])", false},
      {"anti: first rows without a match",
       R"({"type":"join","settings":{"join_type":"Left Anti Join","columnName_1":"id","columnName_2":"id"}})",
       R"([{"id":1,"name":"a"},{"id":3,"name":"c"}])", false},
      {"chosen second-table columns, renamed; a name of the first table gets _2; missing ones passed over",
       R"({"type":"join","settings":{"columnName_1":"id","columnName_2":"id","table_2_columns":[
           {"column_name":"v","new_column_name":"value"},{"columnName":"name"},{"columnName":"gone"},"v"]}})",
       R"([{"id":2,"name":"b","value":20,"name_2":"x"},{"id":2,"name":"b","value":21,"name_2":"y"},
           {"id":2,"name":"b2","value":20,"name_2":"x"},{"id":2,"name":"b2","value":21,"name_2":"y"}])", false},
      {"two key pairs; a pair in keys equal to the named pair is dropped",
       R"({"type":"join","settings":{"columnName_1":"id","columnName_2":"id","keys":[["id","id"],["name","name"]]}})",
       "[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json info = join_step(parse_json(c.step));
    // A fatal check, since the rows of a failed step would tell nothing; it ends the whole test,
    // so later cases do not run.
    ASSERT_EQ(info.value("status", ""), "done") << info.dump();
    Json expected = parse_json(c.extra);
    if (c.matched_too) {
      for (const auto& row : parse_json(matched)) expected.push_back(row);
    }
    // Both sides are sorted because a join promises no row order, and `expected` lists the extra
    // rows before the matched ones.
    EXPECT_EQ(sorted_rows(info["rows"]), sorted_rows(expected));
    EXPECT_EQ(info["row_count"], expected.size());
  }
}

TEST_F(CombineTest, CrossJoinPairsEveryRowWithoutKeys) {
  const Json info = join_step(parse_json(R"({"type":"join","settings":{"join_type":"cross"}})"));
  ASSERT_EQ(info.value("status", ""), "done") << info.dump();
  // 4 first rows times 3 second rows; no keys are given, and this join type does not ask for them.
  EXPECT_EQ(info["row_count"], 12);
  EXPECT_EQ(info["columns"], parse_json(R"(["id","name","id_2","name_2","v"])"));
}

// A key pair needs both sides, and each side is looked up in its own table. In `["v","id"]` the
// column `v` exists, but only in the second table, so the first table is the one named in the
// error.
TEST_F(CombineTest, JoinRefusesMissingKeys) {
  const struct {
    const char* name;
    const char* step;
    const char* error;
  } cases[] = {
      {"no key pair", R"({"type":"join","settings":{"join_type":"inner"}})", "Pick the column to match on in each table."},
      {"only one side of the pair", R"({"type":"join","settings":{"columnName_1":"id"}})",
       "Pick the column to match on in each table."},
      {"a key the first table lacks", R"({"type":"join","settings":{"keys":[["v","id"]]}})",
       "The first table has no column called \"v\"."},
      {"a key the second table lacks", R"({"type":"join","settings":{"columnName_1":"id","columnName_2":"key"}})",
       "The second table has no column called \"key\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json info = join_step(parse_json(c.step));
    // The empty default turns an absent field into an ordinary mismatch instead of an exception,
    // so the remaining cases still run.
    EXPECT_EQ(info.value("status", ""), "failed");
    EXPECT_EQ(info.value("error", ""), c.error);
  }
}

// The label is matched by the words in it, whatever their case. Semi and anti win over left, as
// "left semi" gives SEMI, and semi wins over anti, as "semi anti" shows. Empty text and null fall
// back to INNER.
TEST(JoinType, ReadsTheScreensLabels) {
  const std::pair<Json, const char*> cases[] = {
      {"Left Anti Join", "ANTI"},   {"left semi", "SEMI"},       {"Right Outer Join", "RIGHT"},
      {"full", "FULL OUTER"},       {"cross", "CROSS"},          {"", "INNER"},
      {nullptr, "INNER"},           {"Inner Join (only matching rows)", "INNER"},
      {"left outer", "LEFT"},       {"OUTER", "FULL OUTER"},     {"semi anti", "SEMI"},
  };
  for (const auto& [word, type] : cases) {
    SCOPED_TRACE(word.dump());
    EXPECT_EQ(join_type(word), type);
  }
}

// Columns are lined up by name, not position, and a column that a table lacks is filled with null.
// Equal rows are kept, so the result has 1 + 2 + 1 = 4 rows.
TEST_F(CombineTest, AppendStacksTablesByColumnName) {
  Json activities = input_activities(R"([{"a":1,"b":"x"},{"a":1,"b":"x"}])", "one");
  for (const auto& a : input_activities(R"([{"b":"y","c":true}])", "two")) activities.push_back(a);
  for (const auto& a : input_activities(R"([{"a":3}])", "three")) activities.push_back(a);
  // The dependencies are deliberately not in the order the inputs were added. Columns follow the
  // dependency order: `b` and `c` from "two" first, then `a`, which "one" is the first to bring.
  activities.push_back({{"operatorId", "all"}, {"type", "union"}, {"dependencies", {"two", "one", "three"}}});
  // A stack of a single table must pass it through unchanged.
  activities.push_back({{"operatorId", "solo"}, {"type", "append"}, {"dependencies", {"three"}}});
  const Json result = run(Json{{"activities", activities}}.dump());
  const Json& all = result["steps"]["all"];
  EXPECT_EQ(all["columns"], parse_json(R"(["b","c","a"])")) << all.dump();
  EXPECT_EQ(sorted_rows(all["rows"]), sorted_rows(parse_json(R"([{"b":"y","c":true,"a":null},{"b":"x","c":null,"a":1},
                                                                 {"b":"x","c":null,"a":1},{"b":null,"c":null,"a":3}])")));
  EXPECT_EQ(result["steps"]["solo"]["rows"], parse_json(R"([{"a":3}])"));
}

}  // namespace
}  // namespace vt::dataprep
