/*
 * Checks how the JSON of one activity is read, without running it: its type word and name, its
 * settings, its statements and its list of operations. The tests mostly pin precedence, that is,
 * which key wins when several are given and what counts as absent. The type word matters beyond
 * naming the step, since it also selects the entry under operations and can stand in for an
 * operation itself.
 */
#include "dataprep/engine/flow.hpp"

#include <gtest/gtest.h>

#include "common/json_io.hpp"

namespace vt::dataprep {
namespace {

// The result is dereferenced without a check, so the text given must be valid JSON.
Json parse(const char* text) { return *json_io::parse(text); }

// The type comes from activityType, then activity_type, then type, and an empty value counts as
// absent. The word is trimmed and lower-cased, so " SQL " gives "sql", while names keep their
// case.
TEST(Flow, ReadsAlternativeKeysAndDefaults) {
  struct Case {
    const char* name;
    const char* activity;
    const char* type;
    const char* step_name;
  } cases[] = {
      {"activityType first, trimmed and lower-cased", R"({"activityType":" SQL ","type":"rows"})", "sql", ""},
      {"an empty activityType falls through", R"({"activityType":"","activity_type":"Join","name":"n"})", "join", "n"},
      {"type last", R"({"type":"Rows","label":"L"})", "rows", "L"},
      {"name before label", R"({"type":"rows","name":"N","label":"L"})", "rows", "N"},
      {"nothing given", R"({})", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json activity = parse(c.activity);
    EXPECT_EQ(step_type(activity), c.type);
    EXPECT_EQ(step_name(activity), c.step_name);
  }
}

// Settings that are present win over operations. Otherwise the entry under the type word is used,
// and a list gives its first element. With null settings and no "sql" entry, the "call" entry is
// taken; an empty list falls through to operations.settings.
TEST(Flow, TakesSettingsFromTheOperationsWhenAbsent) {
  struct Case {
    const char* name;
    const char* activity;
    const char* settings;
  } cases[] = {
      {"settings as given", R"({"type":"sql","settings":{"query":"q"},"operations":{"sql":[{"query":"o"}]}})",
       R"({"query":"q"})"},
      {"the entry under the type word, first element", R"({"type":"sql","operations":{"sql":[{"query":"o"},{"query":"p"}]}})",
       R"({"query":"o"})"},
      {"null settings fall back", R"({"type":"sql","settings":null,"operations":{"call":{"query":"c"}}})",
       R"({"query":"c"})"},
      {"an empty entry falls through to settings", R"({"type":"sql","operations":{"sql":[],"settings":{"k":1}}})",
       R"({"k":1})"},
      {"nothing gives an empty object", R"({"type":"sql"})", R"({})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_settings(parse(c.activity)), parse(c.settings));
  }
}

TEST(Flow, ReadsStatementLists) {
  // Elements that aren't objects are skipped: of four, the number and the text go. A single object
  // counts as a list of one.
  EXPECT_EQ(statement_list(parse(R"([{"a":1},2,"x",{"b":2}])")).size(), 2u);
  EXPECT_EQ(statement_list(parse(R"({"a":1})")).size(), 1u);
  EXPECT_TRUE(statement_list(Json(nullptr)).empty());
  EXPECT_TRUE(statement_list(Json("text")).empty());
}

// The keys are deliberately out of alphabetical order: sorted, flatten would come before sort. So
// the test also fails if parsing loses the written order. The unknown key is dropped without an
// error.
TEST(Flow, KeepsTheOrderOfOperations) {
  const Json activity = parse(R"({"type":"t","operations":{"sort":{},"flatten":{},"unknown":{},"where":{}}})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : operation_entries(activity)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sort", "flatten", "where"}));
}

TEST(Flow, RunsTheTypeWordWithTheSettingsWhenNoOperationIsGiven) {
  const auto entries = operation_entries(parse(R"({"type":"Filter","settings":[{"columnName":"a"}]})"));
  // Stops before entries[0] is read from an empty list.
  ASSERT_EQ(entries.size(), 1u);
  // The type word "Filter" becomes the lower-case operation key, and the settings are handed over
  // as they are, here a list.
  EXPECT_EQ(entries[0].first, "filter");
  EXPECT_EQ(entries[0].second, parse(R"([{"columnName":"a"}])"));
  // flatten works only as an operations key
  EXPECT_TRUE(operation_entries(parse(R"({"type":"flatten","settings":{"unroll_by":"x"}})")).empty());
}

}  // namespace
}  // namespace vt::dataprep
