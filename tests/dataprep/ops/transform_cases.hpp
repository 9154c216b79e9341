#pragma once
// Tables of transform cases run through the real engine: input rows (or a SELECT that makes
// them), the operations of one transform step, and the rows or the error the step must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dataprep/engine/engine_fixture.hpp"

namespace vt::dataprep {

struct TransformCase {
  const char* name;
  // A JSON list of input rows, or a SELECT over nothing that makes the input (for exact types).
  const char* input;
  // The transform step's `operations` object.
  const char* operations;
  // The step's rows as a JSON list (columns in table order), or {"error": "..."} for a failed step.
  const char* expected;
  // Compare the rows in order; otherwise as a set, since only sorting steps fix the order.
  bool ordered = false;
  // When given, the step's `duck_types` must equal this JSON object.
  const char* types = nullptr;
};

// The activities that make the input `in` of a transform: inline rows, or an SQL step over one
// inline row.
inline Json input_activities(const std::string& input, const std::string& id = "in") {
  if (input.rfind("SELECT", 0) == 0) {
    return Json::array({{{"operatorId", id + "_seed"}, {"type", "rows"}, {"settings", {{"rows", Json::array({{{"seed", 1}}})}}}},
                        {{"operatorId", id}, {"type", "sql"}, {"dependencies", {id + "_seed"}},
                         {"settings", {{"query", input}}}}});
  }
  return Json::array({{{"operatorId", id}, {"type", "rows"}, {"settings", {{"rows", parse_json(input)}}}}});
}

inline Json sorted_rows(Json rows) {
  if (!rows.is_array()) return rows;
  std::vector<Json> list(rows.begin(), rows.end());
  std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
  return Json(list);
}

class TransformTest : public EngineTest {
 protected:
  TransformTest() : EngineTest(default_engine_parts()) {}

  // The info of the transform step `t` run on the case's input.
  Json run_case(const TransformCase& c) {
    Json activities = input_activities(c.input);
    activities.push_back({{"operatorId", "t"}, {"type", "transform"}, {"dependencies", {"in"}},
                          {"operations", parse_json(c.operations)}});
    return run(Json{{"activities", activities}}.dump())["steps"]["t"];
  }

  void check(const TransformCase& c, const Json& info) {
    const Json expected = parse_json(c.expected);
    if (expected.is_object()) {
      EXPECT_EQ(info.value("status", ""), "failed") << info.dump();
      EXPECT_EQ(info.value("error", ""), expected.value("error", "")) << info.dump();
      return;
    }
    ASSERT_EQ(info.value("status", ""), "done") << info.dump();
    if (c.ordered) {
      EXPECT_EQ(info["rows"], expected);
    } else {
      EXPECT_EQ(sorted_rows(info["rows"]), sorted_rows(expected));
    }
    if (c.types != nullptr) {
      EXPECT_EQ(info["duck_types"], parse_json(c.types));
    }
  }

  void run_all(const std::vector<TransformCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      check(c, run_case(c));
    }
  }
};

}  // namespace vt::dataprep
