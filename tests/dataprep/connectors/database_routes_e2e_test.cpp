// A user's database flow through the real program: a saved connection, the connection test
// and column listing routes, and a flow that reads a table and upserts it into another, run by
// the run route, on each of the four databases.
#include <gtest/gtest.h>


#include "common/json_io.hpp"
#include "database_targets.hpp"
#include "support/database_servers.hpp"
#include "support/dataprep_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

class DatabaseRoutes : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    target_ = test::make_target(GetParam());
    fs::create_directories(home_.path() / "My Veltrada");
    test::ServerOptions options;
    options.home = home_.path();
    server_ = std::make_unique<test::ServerProcess>(options);
  }
  test::DbTarget& db() { return *target_; }

  test::DataprepReply get(const std::string& target) { return test::dataprep_get(*server_, target); }
  test::DataprepReply post(const std::string& route, const Json& body) { return test::dataprep_post(*server_, route, body); }
  Json run_flow(const std::string& id) { return test::run_flow(*server_, id); }

 private:
  std::unique_ptr<test::DbTarget> target_;
  test::TempDir home_{"vt-db-e2e"};
  std::unique_ptr<test::ServerProcess> server_;
};

TEST_P(DatabaseRoutes, ASavedConnectionIsTestedListedAndUsedByAFlowThatUpserts) {
  db().run("CREATE TABLE people (id INTEGER, name VARCHAR(20)); INSERT INTO people VALUES (1, 'Ada'), (2, 'Bob'), (2, 'Bo')");
  const auto saved = post("connection", Json{{"name", "Test db"}, {"url", db().url()}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = saved.body["id"];
  const std::string listed = json_io::encode_answer(get("connections").body);
  EXPECT_EQ(listed.find(test::kDbPasswordInUrl), std::string::npos) << listed;

  // The saved address counts: a sent URL cannot point the saved login elsewhere.
  const auto tested = post("db/test", Json{{"connection_id", id}, {"settings", {{"url", "postgresql://elsewhere/x"}}}});
  ASSERT_EQ(tested.status, 200) << tested.body;
  EXPECT_EQ(tested.body["ok"], true);
  const auto tables = tested.body["tables"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "people"), tables.end());
  const auto columns = post("db/columns", Json{{"connection_id", id}, {"table", "people"}});
  ASSERT_EQ(columns.status, 200) << columns.body;
  ASSERT_EQ(columns.body["columns"].size(), 2u);
  EXPECT_EQ(columns.body["columns"][1]["name"], "name");

  const Json flow = {{"name", "Copy people"},
                     {"activities",
                      {{{"operatorId", "read"}, {"activityType", "db_read"},
                        {"settings", {{"connection_id", id}, {"query", "SELECT id, name FROM people ORDER BY name"}}}},
                       {{"operatorId", "save"}, {"activityType", "db_write"}, {"dependencies", {"read"}},
                        {"settings", {{"connection_id", id}, {"table", "people_copy"}, {"mode", "upsert"}, {"keys", {"id"}}}}}}}};
  const auto stored = post("flow", Json{{"flow", flow}});
  ASSERT_EQ(stored.status, 200) << stored.body;
  const std::string flow_id = stored.body["id"];
  const auto preview = post("preview", Json{{"id", flow_id}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.body["steps"]["read"]["row_count"], 3) << preview.body;
  EXPECT_EQ(preview.body["steps"]["save"]["would_write"], 3);
  for (int pass = 0; pass < 2; ++pass) {
    const Json record = run_flow(flow_id);
    EXPECT_EQ(record["status"], "done") << record;
  }
  // Ordered by name, "Bob" comes after "Bo": the last row of a key wins.
  EXPECT_EQ(db().rows("SELECT id, name FROM people_copy ORDER BY id"), "1|Ada\n2|Bob\n");
}

TEST_P(DatabaseRoutes, ConnectionFailuresAnswerTheirSentence) {
  db().run("CREATE TABLE kept (x INTEGER)");
  const auto missing = post("db/test", Json{{"connection_id", "nope"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body["error"], "That saved connection was not found.");
  const auto unknown = post("db/columns", Json{{"settings", {{"url", db().url()}}}, {"table", "no_such_table"}});
  EXPECT_EQ(unknown.status, 200) << unknown.body;
  EXPECT_EQ(unknown.body["columns"], Json::array());
  const auto bad_kind = post("db/test", Json{{"settings", {{"kind", "oracle"}, {"host", "h"}}}});
  EXPECT_EQ(bad_kind.status, 400);
  EXPECT_EQ(bad_kind.body["error"], "The Oracle driver (Oracle Instant Client) is not installed in this app build.");
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseRoutes, ::testing::Values("sqlite", "duckdb", "postgres", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vt
