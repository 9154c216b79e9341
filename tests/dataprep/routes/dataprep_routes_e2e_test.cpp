// The data-prep routes through the real program, with its write token.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json_io.hpp"
#include "common/url.hpp"
#include "formats/xlsx_reader.hpp"
#include "support/dataprep_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

class DataprepRoutes : public ::testing::Test {
 protected:
  DataprepRoutes() {
    fs::create_directories(home_.path() / "My Veltrada");
    test::ServerOptions options;
    options.home = home_.path();
    server_ = std::make_unique<test::ServerProcess>(options);
  }

  fs::path home() const { return home_.path(); }
  fs::path my_folder() const { return home_.path() / "My Veltrada"; }

  test::DataprepReply get(const std::string& target) { return test::dataprep_get(*server_, target); }
  test::DataprepReply post(const std::string& route, const std::string& body, bool with_token = true) {
    return test::dataprep_post(*server_, route, body, with_token);
  }
  test::DataprepReply post(const std::string& route, const Json& body) { return test::dataprep_post(*server_, route, body); }
  Json wait_for_run(const std::string& flow_id, const std::string& run_id) {
    return test::wait_for_run(*server_, flow_id, run_id);
  }

  test::TempDir home_{"vt-dataprep-e2e"};
  std::unique_ptr<test::ServerProcess> server_;
};

Json parse(const std::string& text) { return json_io::parse(text).value(); }

std::string url_encoded(const std::string& text) { return url::percent_encode(text, ""); }

const char* kSalesFlow = R"({"name": "Sales", "layout": {"zoom": 2}, "activities": [
  {"operatorId": "src", "activityType": "file", "settings": {"path": "My Veltrada/sales.csv"}},
  {"operatorId": "big", "activityType": "transform", "dependencies": ["src"],
   "operations": {"where": [{"columnName": "amount", "operation": ">", "value": 5}],
                  "sort": [{"columnName": "amount"}]}},
  {"operatorId": "pq", "activityType": "file_write", "dependencies": ["big"],
   "settings": {"path": "My Veltrada/out/big.parquet"}},
  {"operatorId": "nd", "activityType": "file_write", "dependencies": ["big"],
   "settings": {"path": "My Veltrada/out/big.ndjson"}},
  {"operatorId": "xl", "activityType": "export", "dependencies": ["big"],
   "settings": {"path": "My Veltrada/out/big.xlsx", "sheet": "Big"}}]})";

TEST_F(DataprepRoutes, SavesPreviewsAndRunsAFlowFromTheMyFolderIntoThreeFormats) {
  test::write_file(my_folder() / "sales.csv", "region,amount\nnorth,3\nsouth,9\neast,7\n");

  const auto saved = post("flow", Json{{"flow", parse(kSalesFlow)}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = saved.body["id"];
  EXPECT_EQ(saved.body["schedule_text"], "Not scheduled");
  EXPECT_EQ(saved.body["layout"], parse(R"({"zoom": 2})"));

  const auto flows = get("flows");
  ASSERT_EQ(flows.status, 200);
  ASSERT_EQ(flows.body["flows"].size(), 1u);
  EXPECT_EQ(flows.body["flows"][0]["id"], id);

  const auto preview = post("preview", Json{{"id", id}, {"sample", 1}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.body["ok"], true);
  EXPECT_EQ(preview.body["steps"]["big"]["row_count"], 2);
  EXPECT_EQ(preview.body["steps"]["big"]["rows"], parse(R"([{"region": "east", "amount": 7}])"));
  EXPECT_FALSE(preview.body["steps"]["big"].contains("duck_types"));
  EXPECT_EQ(preview.body["steps"]["pq"]["skipped"], "preview: nothing is written");
  EXPECT_FALSE(fs::exists(my_folder() / "out")) << "a preview writes nothing";

  const auto started = post("run", Json{{"id", id}});
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string run_id = started.body["run"]["id"];
  EXPECT_EQ(started.body["run"]["status"], "running");
  const Json record = wait_for_run(id, run_id);
  EXPECT_EQ(record["status"], "done") << record;

  EXPECT_EQ(test::read_file(my_folder() / "out" / "big.ndjson"),
            "{\"region\":\"east\",\"amount\":7}\n{\"region\":\"south\",\"amount\":9}\n");
  EXPECT_EQ(test::read_file(my_folder() / "out" / "big.parquet").substr(0, 4), "PAR1");
  xlsx::Workbook book(my_folder() / "out" / "big.xlsx");
  EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Big"});
  std::vector<std::string> first_column;
  book.for_each_row(0, [&](std::uint32_t, const xlsx::Row& row) {
    first_column.push_back(row.at(0).text);
    return true;
  });
  EXPECT_EQ(first_column, (std::vector<std::string>{"region", "east", "south"}));
  for (const auto& entry : fs::directory_iterator(my_folder() / "out")) {
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }

  const auto runs = get("runs?flow=" + id + "&limit=-3");
  ASSERT_EQ(runs.status, 200);
  EXPECT_EQ(runs.body["runs"].size(), 1u) << "a limit below 1 counts as 1";
}

TEST_F(DataprepRoutes, ASecondRunOfARunningFlowIsRefused) {
  // The SQL step keeps the run busy long enough for the second request.
  const auto saved = post("flow", parse(R"J({"name": "Slow", "activities": [
    {"operatorId": "a", "activityType": "rows", "settings": {"rows": [{"x": 1}]}},
    {"operatorId": "b", "activityType": "sql", "dependencies": ["a"],
     "settings": {"query": "SELECT sum(hash(i)) AS h FROM range(20000000000) t(i)"}}]})J"));
  ASSERT_EQ(saved.status, 200);
  const std::string id = saved.body["id"];
  ASSERT_EQ(post("run", Json{{"id", id}}).status, 200);
  const auto second = post("run", Json{{"id", id}});
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, parse(R"({"error": "This flow is already running."})"));
  EXPECT_EQ(get("flows").body["running"], Json::array({id}));
}

TEST_F(DataprepRoutes, SecretsStayOutOfFilesAndImportsDropForeignReferences) {
  const auto saved = post("flow", parse(R"({"name": "Db", "activities": [
    {"operatorId": "r", "activityType": "db_read",
     "settings": {"url": "postgres://me:pw-in-url@db.example/x", "password": "hunter22", "table": "t"}}]})"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = saved.body["id"];
  const Json stored = saved.body["activities"][0]["settings"];
  ASSERT_EQ(stored["password"].get<std::string>().rfind("secret:", 0), 0u) << stored;
  const std::string flow_file = test::read_file(home() / ".dataprep" / "flows" / (id + ".json"));
  EXPECT_EQ(flow_file.find("hunter22"), std::string::npos);
  EXPECT_EQ(flow_file.find("pw-in-url"), std::string::npos);

  // The screen sends the masked value back for an unchanged password.
  Json again = saved.body;
  again["activities"][0]["settings"]["password"] = "********";
  const auto resaved = post("flow", again);
  ASSERT_EQ(resaved.status, 200);
  EXPECT_EQ(resaved.body["activities"][0]["settings"]["password"], stored["password"]);

  const auto exported = get("export?id=" + id);
  ASSERT_EQ(exported.status, 200);
  EXPECT_EQ(exported.body["format"], "veltrada-flow-1");
  EXPECT_EQ(exported.body["activities"][0]["settings"]["password"], stored["password"]);

  Json foreign = exported.body;
  foreign["activities"][0]["settings"]["token"] = "secret:conn_other_password";
  foreign["id"] = id;
  const auto imported = post("import", Json{{"flow", foreign}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_NE(imported.body["id"], id);
  EXPECT_EQ(imported.body["name"], "Db");
  EXPECT_EQ(imported.body["schedule"], Json::object());
  const Json settings = imported.body["activities"][0]["settings"];
  EXPECT_EQ(settings["password"], "");
  EXPECT_EQ(settings["token"], "");
  EXPECT_EQ(settings["url"], "postgres://me@db.example/x");

  const auto connection = post("connection", parse(R"({"name": "Main", "kind": "postgres", "host": "db.example",
                                                       "password": "s3cret-pw"})"));
  ASSERT_EQ(connection.status, 200) << connection.body;
  EXPECT_FALSE(connection.body.contains("password"));
  Json masked = connection.body;
  masked["password"] = "********";
  ASSERT_EQ(post("connection", masked).status, 200);
  const std::string connections = test::read_file(home() / ".dataprep" / "connections.json");
  EXPECT_EQ(connections.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(connections.find("********"), std::string::npos) << connections;
  EXPECT_NE(connections.find("secret:"), std::string::npos);
  EXPECT_EQ(get("connections").body["connections"].size(), 1u);
  EXPECT_TRUE(post("connection", parse(R"({"connection_string": "sqlite:///x.db"})")).status == 200);
}

TEST_F(DataprepRoutes, SavingAFlowKeepsTheScheduleThatOnlyTheScheduleRouteChanges) {
  const auto saved = post("flow", parse(R"({"activities": []})"));
  const std::string id = saved.body["id"];
  const auto scheduled = post("schedule", Json{{"id", id}, {"schedule", parse(R"({"enabled": true, "every": "day",
                                                                                  "at": "07:00"})")}});
  ASSERT_EQ(scheduled.status, 200) << scheduled.body;
  EXPECT_TRUE(scheduled.body["schedule"].contains("next_run"));
  const auto resaved = post("flow", Json{{"id", id}, {"activities", Json::array()}, {"schedule", Json::object()}});
  EXPECT_EQ(resaved.body["schedule"], scheduled.body["schedule"]);
  const auto off = post("schedule", Json{{"id", id}, {"schedule", parse(R"({"enabled": false, "every": "day"})")}});
  EXPECT_FALSE(off.body["schedule"].contains("next_run"));
  EXPECT_EQ(off.body["schedule_text"], "Not scheduled");
}

TEST_F(DataprepRoutes, FileListingStaysInsideTheMyFolder) {
  test::write_file(my_folder() / "b.CSV", "a\n");
  test::write_file(my_folder() / "a.xlsx", "");
  test::write_file(my_folder() / "notes.docx", "");
  test::write_file(my_folder() / ".hidden.csv", "");
  test::write_file(my_folder() / "Sub" / "in.json", "[]");
  test::write_file(home() / "My Veltrada2" / "secret.csv", "x\n");
  test::write_file(home() / "outside.csv", "x\n");

  const auto root = get("files");
  ASSERT_EQ(root.status, 200);
  std::vector<std::string> names;
  for (const auto& entry : root.body["files"]) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a.xlsx", "b.CSV", "Sub"}));
  EXPECT_EQ(root.body["files"][2], parse(R"({"name": "Sub", "dir": true, "path": "Sub"})"));
  EXPECT_EQ(root.body["files"][1]["path"], (my_folder() / "b.CSV").string());
  EXPECT_EQ(root.body["files"][1]["size"], 2);
  EXPECT_EQ(get("files?path=Sub").body["files"].size(), 1u);

  for (const std::string path : {"..", "../..", "../My%20Veltrada2", "%2Fetc", "b.CSV"}) {
    SCOPED_TRACE(path);
    const auto reply = get("files?path=" + path);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, parse(R"({"files": []})"));
  }
}

// Linked folders are offered at the top of the listing by their full paths and can be walked
// into; a full path outside every linked folder lists nothing.
TEST_F(DataprepRoutes, FileListingOffersTheLinkedFolders) {
  test::TempDir outside{"vt-dataprep-linked"};
  test::write_file(outside.path() / "Sales" / "2024.csv", "a\n");
  test::write_file(outside.path() / "Sales" / "Old" / "2019.tsv", "a\n");
  test::write_file(outside.path() / "Private" / "keys.csv", "a\n");
  test::write_file(my_folder() / "mine.csv", "a\n");
  const fs::path sales = fs::canonical(outside.path() / "Sales");
  test::write_file(home() / "config.json",
                   json_io::encode_answer(Json{{"folders", Json::array({Json{{"path", sales.string()}},
                                                                       Json{{"path", "/no/such/folder"}}})}}));

  const auto root = get("files").body["files"];
  ASSERT_EQ(root.size(), 2u) << root.dump();
  EXPECT_EQ(root[0]["name"], "mine.csv");
  EXPECT_EQ(root[1], Json({{"name", "Sales"}, {"dir", true}, {"path", sales.string()}, {"linked", true}}));

  const auto inside = get("files?path=" + url_encoded(sales.string())).body["files"];
  ASSERT_EQ(inside.size(), 2u) << inside.dump();
  EXPECT_EQ(inside[0]["path"], (sales / "2024.csv").string());
  EXPECT_EQ(inside[1], Json({{"name", "Old"}, {"dir", true}, {"path", (sales / "Old").string()}}));
  EXPECT_EQ(get("files?path=" + url_encoded((sales / "Old").string())).body["files"].size(), 1u);

  for (const fs::path refused : {outside.path() / "Private", sales / ".." / "Private", fs::path("/etc")}) {
    SCOPED_TRACE(refused.string());
    EXPECT_EQ(get("files?path=" + url_encoded(refused.string())).body, parse(R"({"files": []})"));
  }
}

TEST_F(DataprepRoutes, EveryRouteErrorHasItsAnswer) {
  struct Case {
    std::string method, route, body;
    int status;
    std::string answer;  // JSON; a text ending in "..." compares the start of `error`
  };
  const std::vector<Case> cases = {
      {"GET", "flow", "", 404, R"({"error": "That flow was not found."})"},
      {"GET", "flow?id=", "", 404, R"({"error": "That flow was not found."})"},
      {"GET", "flow?id=nope", "", 404, R"({"error": "That flow was not found."})"},
      {"GET", "export?id=nope", "", 404, R"({"error": "That flow was not found."})"},
      {"GET", "run?flow=nope&id=nope", "", 404, R"({"error": "That run was not found."})"},
      {"GET", "elsewhere", "", 404, R"({"error": "unknown"})"},
      {"GET", "runs?flow=x&limit=many", "", 400,
       R"({"error": "limit must be a whole number from 1 to 1,000,000, not \"many\"."})"},
      {"POST", "flows", "{}", 404, R"({"error": "unknown"})"},
      {"POST", "flow", "{not json", 400, R"({"error": "bad json"})"},
      {"POST", "flow", "[1, 2]", 500, "Something went wrong: ..."},
      {"POST", "flow", R"({"flow": {"activities": 5}})", 400, R"({"error": "A flow needs a list of steps."})"},
      {"POST", "flow", "", 400, R"({"error": "A flow needs a list of steps."})"},
      {"POST", "run", R"({"id": "nope"})", 404, R"({"error": "Save the flow first."})"},
      {"POST", "schedule", R"({"id": "nope"})", 404, R"({"error": "Save the flow first."})"},
      {"POST", "import", R"({"name": "x"})", 400, R"({"error": "That file has no steps in it."})"},
      {"POST", "import", "{\n \"name\": x}", 400, R"({"error": "That file is not valid JSON (line 2, column 10)."})"},
      {"POST", "connection", R"({"name": "x"})", 400,
       R"({"error": "Paste the connection URL or fill in the host."})"},
      {"POST", "db/test", R"({"connection_id": "nope"})", 400, R"({"error": "That saved connection was not found."})"},
      {"POST", "db/columns", R"({"settings": {"connection_id": "nope"}, "table": "t"})", 400,
       R"({"error": "That saved connection was not found."})"},
      {"POST", "db/test", R"({"settings": {"url": "sqlite:///x.db"}})", 400,
       R"({"error": "The database file was not found: x.db"})"},
      {"POST", "probe", R"({"text": "http://127.0.0.1:9/api?key=1"})", 400,
       R"({"error": "Could not connect to http://127.0.0.1:9/api. Check the address and your internet."})"},
      {"POST", "flow/delete", R"({"id": "nope"})", 200, R"({"ok": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.route + " " + c.body);
    const test::DataprepReply reply = c.method == "GET" ? get(c.route) : post(c.route, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.answer.size() > 3 && c.answer.compare(c.answer.size() - 3, 3, "...") == 0) {
      const std::string start = c.answer.substr(0, c.answer.size() - 3);
      EXPECT_EQ(reply.body.value("error", "").rfind(start, 0), 0u) << reply.body;
    } else {
      EXPECT_EQ(reply.body, parse(c.answer));
    }
  }
  const auto untokened = post("flow", "{}", false);
  EXPECT_EQ(untokened.status, 403);
  EXPECT_EQ(untokened.body["error"], "bad_token");
  EXPECT_NE(server_->stderr_text().find("[dataprep] POST flow: "), std::string::npos);
}

// Each value a request sends wrong is answered 400 with its sentence, never a function's name;
// the answers come at once, so a crafted schedule can hold up nothing after it.
TEST_F(DataprepRoutes, EveryBadRequestValueGetsItsSentence) {
  const auto saved = post("flow", parse(R"({"name": "Rows", "activities": [
      {"operatorId": "src", "activityType": "rows", "settings": {"rows": [{"a": 1}]}}]})"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = saved.body["id"];
  const std::string limit = "limit must be a whole number from 1 to 1,000,000, not ";
  const std::string sample = "sample must be a whole number from 1 to 1,000,000, not ";
  const std::string interval = "interval must be a whole number from 1 to 10,000, not ";
  struct Case {
    std::string method, route, body;
    int status;
    std::string error;  // empty: 200
  };
  const std::vector<Case> cases = {
      {"GET", "runs?flow=" + id + "&limit=3x", "", 400, limit + "\"3x\"."},
      {"GET", "runs?flow=" + id + "&limit=abc", "", 400, limit + "\"abc\"."},
      {"GET", "runs?flow=" + id + "&limit=10000000000000000000", "", 400, limit + "\"10000000000000000000\"."},
      {"GET", "runs?flow=" + id + "&limit=0", "", 200, ""},
      {"GET", "runs?flow=" + id + "&limit=-1", "", 200, ""},
      {"POST", "preview", R"({"id": ")" + id + R"(", "sample": "3x"})", 400, sample + "\"3x\"."},
      {"POST", "preview", R"({"id": ")" + id + R"(", "sample": true})", 400, sample + "\"true\"."},
      {"POST", "preview", R"({"id": ")" + id + R"(", "sample": 1e19})", 400, sample + "\"1e+19\"."},
      {"POST", "preview", R"({"id": ")" + id + R"(", "sample": 2.5})", 400, sample + "\"2.5\"."},
      {"POST", "preview", R"({"id": ")" + id + R"(", "sample": 0})", 200, ""},
      {"POST", "preview", R"({"id": ")" + id + R"(", "sample": -1})", 200, ""},
      {"POST", "preview", R"({"id": ")" + id + R"(", "until": {"a": 1}})", 400,
       R"(until must be a text, not {"a":1}.)"},
      {"POST", "schedule", R"({"id": ")" + id + R"(", "schedule": {"enabled": true, "every": "minute",
                                                              "interval": 1e18}})",
       400, interval + "\"1e+18\"."},
      {"POST", "schedule", R"({"id": ")" + id + R"(", "schedule": {"enabled": true, "every": "day",
                                                              "interval": 9223372036854775807}})",
       400, interval + "\"9223372036854775807\"."},
      {"POST", "schedule", R"({"id": ")" + id + R"(", "schedule": {"enabled": "false", "every": "minute"}})", 400,
       "enabled must be true or false, not \"false\"."},
      {"POST", "schedule", R"({"id": ")" + id + R"(", "schedule": {"enabled": true, "retries": 101}})", 400,
       "retries must be a whole number from 0 to 100, not \"101\"."},
      {"POST", "schedule", R"({"id": ")" + id + R"(", "schedule": {"enabled": true, "retry_wait_seconds": 86401}})",
       400, "retry_wait_seconds must be a whole number from 0 to 86,400, not \"86401\"."},
      {"POST", "schedule", R"({"id": ")" + id + R"(", "schedule": {"enabled": true, "every": "month",
                                                              "day_of_month": 32}})",
       400, "day_of_month must be a whole number from 1 to 31, not \"32\"."},
      {"POST", "flow", R"({"id": ")" + id + R"(", "name": "Saved after", "activities": []})", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.route + " " + c.body);
    // Each request waits at most 10 seconds for its answer: a hang fails the status.
    const test::DataprepReply reply = c.method == "GET" ? get(c.route) : post(c.route, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
      EXPECT_EQ(reply.body, (Json{{"error", c.error}}));
    }
  }
  // A refused schedule is not kept.
  EXPECT_EQ(get("flow?id=" + id).body["schedule_text"], "Not scheduled");
}

}  // namespace
}  // namespace vt
