#include "dataprep/engine/dag.hpp"

#include <gtest/gtest.h>

#include "common/json_io.hpp"
#include "dataprep/engine/flow.hpp"

namespace vt::dataprep {
namespace {

struct OrderCase {
  const char* name;
  const char* activities;  // JSON list
  std::vector<std::string> order;
  const char* error;  // empty when the order builds
};

TEST(Order, TakesStepsByDependencyThenByIdText) {
  const OrderCase cases[] = {
      {"ties break by text order", R"([{"operatorId":"b"},{"operatorId":"a"},{"operatorId":"10"},{"operatorId":"9"}])",
       {"10", "9", "a", "b"}, ""},
      {"upper case sorts before lower case", R"([{"operatorId":"a"},{"operatorId":"B"}])", {"B", "a"}, ""},
      {"dependencies come first", R"([{"operatorId":"a","dependencies":["b"]},{"operatorId":"b"}])", {"b", "a"}, ""},
      {"a step that names itself is a loop", R"([{"operatorId":"s","dependencies":["s"]}])", {},
       "These steps depend on each other in a loop: s"},
      {"the loop message names dependents of the loop too, in activity order",
       R"([{"operatorId":"x","dependencies":["y"]},{"operatorId":"y","dependencies":["x"]},
           {"operatorId":"z","dependencies":["y"]}])",
       {}, "These steps depend on each other in a loop: x, y, z"},
      {"an empty dependencies list wins over depends_on",
       R"([{"operatorId":"a","dependencies":[],"depends_on":["b"]},{"operatorId":"b"}])", {"a", "b"}, ""},
      {"depends_on is read when dependencies is null",
       R"([{"operatorId":"a","dependencies":null,"depends_on":["b"]},{"operatorId":"b"}])", {"b", "a"}, ""},
      {"a repeated dependency is valid", R"([{"operatorId":"a","dependencies":["b","b"]},{"operatorId":"b"}])",
       {"b", "a"}, ""},
      {"no activities give an empty order", R"([])", {}, ""},
      {"a numeric id and its text name the same step", R"([{"operatorId":"x","dependencies":["3"]},{"operatorId":3}])",
       {"3", "x"}, ""},
      {"elements that are not objects are ignored", R"([1,"x",{"operatorId":"a"}])", {"a"}, ""},
      {"dependents are released in text order",
       R"([{"operatorId":"r"},{"operatorId":"c","dependencies":["r"]},{"operatorId":"b","dependencies":["r"]},
           {"operatorId":"a0"}])",
       {"a0", "r", "b", "c"}, ""},
      {"a missing dependency names the step and the missing id",
       R"([{"operatorId":"a"},{"operatorId":"b","dependencies":["a","zz"]}])", {},
       "Step b depends on zz, which is not in this flow."},
      {"a repeated id is refused", R"([{"operatorId":"a"},{"operatorId":"a"}])", {},
       "Step a appears more than once in this flow."},
      {"a missing id is refused", R"([{"name":"no id"}])", {}, "Every step needs an id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json flow = {{"activities", *json_io::parse(c.activities)}};
    const auto activities = activities_of(flow);
    if (*c.error == '\0') {
      EXPECT_EQ(order(activities), c.order);
    } else {
      try {
        order(activities);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.error);
      }
    }
  }
}

}  // namespace
}  // namespace vt::dataprep
