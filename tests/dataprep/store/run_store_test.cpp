/*
 * Checks how the runs of a flow are saved, listed, pruned, trimmed and marked as interrupted,
 * using real files under a temporary home. The fixture gives each test a new home folder, so
 * records never carry over. Tests save small records with save_run, act on the store, then read it
 * back with get_run or list_runs; trim_result works on a value alone and touches no file.
 */
#include "dataprep/store/run_store.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

using RunStoreTest = StoreTest;

// Leaves out the name, times and trigger on purpose: the listing test relies on those keys being
// absent.
Json run_record(const std::string& id, const std::string& status = "done") {
  return Json{{"id", id}, {"flow_id", "f"}, {"status", status}};
}

std::string run_id(int i) {
  char text[32];
  // Padding to six digits makes text order equal number order, so run 2 (000002) sorts before run
  // 10 (000010).
  std::snprintf(text, sizeof text, "20250101-%06d-abcd", i);
  return text;
}

TEST_F(RunStoreTest, ANewRunIsSavedRunning) {
  const Json run = new_run(json_of(R"({"id": "f", "name": "Flow"})"), "schedule", 2);
  EXPECT_TRUE(std::regex_match(run["id"].get<std::string>(), std::regex("\\d{8}-\\d{6}-[0-9a-f]{4}"))) << run["id"];
  EXPECT_EQ(run["flow_id"], "f");
  EXPECT_EQ(run["flow_name"], "Flow");
  EXPECT_EQ(run["status"], "running");
  EXPECT_EQ(run["trigger"], "schedule");
  EXPECT_EQ(run["attempt"], 2);
  EXPECT_EQ(run["steps"], Json::object());
  EXPECT_EQ(run["order"], Json::array());
  EXPECT_EQ(get_run("f", run["id"]), run);
  // A folder part in the id must not change which file is looked up.
  EXPECT_EQ(get_run("f", "../" + run["id"].get<std::string>()), run);
  EXPECT_EQ(get_run("f", "missing"), std::nullopt);
}

TEST_F(RunStoreTest, ListsTheNewestFirstAndLeavesOutWhatCannotBeRead) {
  for (int i = 1; i <= 5; ++i) save_run(run_record(run_id(i)));
  test::write_file(store() / "runs" / "f" / (run_id(4) + ".json"), "{broken");
  std::vector<std::string> ids;
  for (const auto& entry : list_runs("f", 3)) ids.push_back(entry["id"]);
  // The three newest names are read; the broken one is left out rather than replaced.
  EXPECT_EQ(ids, (std::vector<std::string>{run_id(5), run_id(3)}));
  // A listing entry has a fixed set of keys; what the record lacks comes back as null, not left
  // out.
  EXPECT_EQ(list_runs("f")[0], json_of(R"({"id": ")" + run_id(5) + R"(", "flow_id": "f", "flow_name": null,
      "started": null, "finished": null, "ms": null, "status": "done", "trigger": null, "attempt": null,
      "error": null, "rows": null})"));
  EXPECT_EQ(list_runs("nothing"), Json::array());
}

TEST_F(RunStoreTest, PruningKeepsThe200Newest) {
  // One more than the 200 that are kept, so run 1 alone must go.
  for (int i = 1; i <= 201; ++i) save_run(run_record(run_id(i)));
  prune_runs("f");
  EXPECT_FALSE(get_run("f", run_id(1)));
  EXPECT_TRUE(get_run("f", run_id(2)));
  EXPECT_TRUE(get_run("f", run_id(201)));
  // The limit of 1000 is above 200, so the count shows what is stored and not where the listing
  // stopped.
  EXPECT_EQ(list_runs("f", 1000).size(), 200u);
}

TEST_F(RunStoreTest, TrimsStepsToASampleWithoutRowsOrTypes) {
  Json rows = Json::array();
  for (int i = 0; i < 30; ++i) rows.push_back(Json{{"n", i}});
  const Json result = {{"steps",
                        {{"a", {{"id", "a"}, {"status", "done"}, {"rows", rows}, {"duck_types", {{"n", "INTEGER"}}},
                                {"row_count", 30}, {"rows_read", 30}}},
                         {"b", {{"id", "b"}, {"status", "failed"}, {"error", "E"}}}}}};
  const Json trimmed = trim_result(result);
  EXPECT_EQ(trimmed["a"]["sample"].size(), 25u);
  EXPECT_EQ(trimmed["a"]["sample"][24], Json({{"n", 24}}));
  EXPECT_FALSE(trimmed["a"].contains("rows"));
  EXPECT_FALSE(trimmed["a"].contains("duck_types"));
  EXPECT_EQ(trimmed["a"]["row_count"], 30);
  EXPECT_EQ(trimmed["a"]["rows_read"], 30);
  // A step that had no rows still gets an empty sample.
  EXPECT_EQ(trimmed["b"], json_of(R"({"id": "b", "status": "failed", "error": "E", "sample": []})"));
}

TEST_F(RunStoreTest, MarksRunsLeftRunningByAnEndedProcess) {
  save_run(run_record("r1", "running"));
  save_run(run_record("r2", "retrying"));
  save_run(run_record("r3", "done"));
  // The same run id under another flow is a separate record.
  save_run(Json{{"id", "r1"}, {"flow_id", "busy"}, {"status", "running"}});
  // The callback says which flows are still active. Both unfinished runs of f change, giving 2,
  // while busy is left alone.
  const int changed = mark_interrupted_runs([](const std::string& flow_id) { return flow_id == "busy"; });
  EXPECT_EQ(changed, 2);
  for (const char* id : {"r1", "r2"}) {
    SCOPED_TRACE(id);
    const Json run = *get_run("f", id);
    EXPECT_EQ(run["status"], "failed");
    EXPECT_EQ(run["error"], "interrupted");
    EXPECT_EQ(run["ok"], false);
  }
  EXPECT_EQ(get_run("f", "r3")->at("status"), "done");
  EXPECT_EQ(get_run("busy", "r1")->at("status"), "running");
}

}  // namespace
}  // namespace vt::dataprep
