// The transform table as the engine gets it, and the engine made without parts running it.
#include <set>

#include "dataprep/engine/flow.hpp"
#include "dataprep/ops/transform_cases.hpp"
#include "dataprep/ops/transform_table.hpp"

namespace vt::dataprep {
namespace {

TEST(TransformTable, HoldsEveryOperationWordAndTheOtherBuilders) {
  const Transforms transforms = standard_transforms();
  std::set<std::string> words;
  for (const auto& [word, builder] : transforms.builders) {
    if (builder) words.insert(word);
  }
  const std::set<std::string> expected = {"select", "where",  "filter", "replace", "split",  "fill",
                                          "clean",  "dedupe", "cast",   "regex",   "combine", "sort",
                                          "custom", "derive", "group",  "aggregate", "pivot", "window"};
  EXPECT_EQ(words, expected);
  for (const auto& word : expected) EXPECT_TRUE(is_transform_word(word)) << word;
  EXPECT_TRUE(transforms.join);
  EXPECT_TRUE(transforms.append);
  EXPECT_TRUE(transforms.cast_failures);
}

TEST(TransformTable, IsPartOfTheEngineMadeWithoutParts) {
  test::TempDir work{"vt-dataprep-default"};
  const Engine engine(work.path() / "work");
  const char* flow = R"({"activities":[
      {"operatorId":"in","type":"rows","settings":{"rows":[{"n":1},{"n":2},{"n":3}]}},
      {"operatorId":"t","type":"filter","dependencies":["in"],
       "settings":[{"columnName":"n","operation":">","value":1}]},
      {"operatorId":"u","type":"tidy","dependencies":["t"],"operations":{
       "custom":[{"new_column_name":"m","value_source":"expression","expression":"n * 10"}],
       "sort":[{"columnName":"n","orderby":"desc"}]}}]})";
  const Json result = without_timings(run_flow_json(engine, flow));
  EXPECT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["steps"]["t"]["rows"], parse_json(R"([{"n":2},{"n":3}])"));
  EXPECT_EQ(result["steps"]["u"]["rows"], parse_json(R"([{"n":3,"m":30},{"n":2,"m":20}])"));
}

}  // namespace
}  // namespace vt::dataprep
