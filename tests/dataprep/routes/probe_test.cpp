// The source probe: pasted texts made into ready source steps, the sample and hints of an
// API (one request each), database files opened for reading only; and the starter flows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "dataprep/engine/step_error.hpp"
#include "dataprep/routes/probe.hpp"
#include "dataprep/store/store_folder.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"

namespace vt::dataprep {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

Json parse(const std::string& text) { return json_io::parse(text).value(); }

class ProbeTest : public ::testing::Test {
 protected:
  ProbeTest() {
    set_home_folder(home_.path());
    FakeReply users = FakeReply::json(R"({"data": [{"id": 1, "name": "A"}, {"id": 2, "zip": "x"}],
                                          "meta": {"next_cursor": "p2"}, "total": 90})");
    api_.on("GET", "/users", users);
    api_.on("POST", "/orders", FakeReply::json(R"([{"order": 1}])", 201));
    FakeReply linked = FakeReply::json(R"({"next": "https://elsewhere/p2", "items": [{"a": 1}]})");
    linked.headers.emplace_back("Link", "<" + api_.base_url() + "/linked?p=2>; rel=\"next\"");
    api_.on("GET", "/linked", linked);
    api_.on("GET", "/guarded", [](const test::FakeRequest& r) {
      return r.header("Authorization").value_or("") == "Bearer form-token-1"
                 ? FakeReply::json(R"({"results": [{"ok": 1}], "nextPageToken": "t2", "count": 5})")
                 : FakeReply::json("{}", 401);
    });
  }
  ~ProbeTest() override { set_home_folder({}); }

  std::string error_of(const std::string& text, const Json& form = Json()) {
    try {
      probe(text, form);
    } catch (const StepError& error) {
      return error.what();
    }
    return "(no error)";
  }

  test::TempDir home_{"vt-probe"};
  test::FakeHttpServer api_;
};

void make_sqlite(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE sales (id INTEGER); CREATE TABLE regions (name TEXT);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TEST_F(ProbeTest, PastedTextsBecomeTheirKindsOfSourceStep) {
  make_sqlite(home_.path() / "shop.db");
  const std::string base = api_.base_url();
  struct Case {
    std::string text;
    std::string kind;      // "api", "file", "db", or "error"
    std::string settings;  // the answer's settings member (JSON), or the error's beginning
  } cases[] = {
      {"C:\\data\\sales.csv", "file", R"({"path": "C:\\data\\sales.csv"})"},
      {"/data/sales.csv", "file", R"({"path": "/data/sales.csv"})"},
      {"  sales.xlsx ", "file", R"({"path": "sales.xlsx"})"},
      {"~/sales.csv", "file", Json{{"path", (paths::user_home() / "sales.csv").string()}}.dump()},
      {"shop.db", "db", Json{{"kind", "sqlite"}, {"path", (home_.path() / "shop.db").string()}}.dump()},
      {"/nowhere/app.sqlite3", "error", "The database file was not found"},
      {"POSTGRES://u:secret-pw@127.0.0.1:9/db", "error", ""},
      {base + "/users.json", "error", "Nothing at " + base + "/users.json (404)"},
      {"curl " + base + "/users", "api", R"({"url": ")" + base + R"(/users", "request_type": "GET",
          "headers": {}, "body_format": "none", "auth": {"kind": "none"}})"},
      {base + "/users", "api", R"({"url": ")" + base + R"(/users", "request_type": "GET", "headers": {},
          "auth": {"kind": "none"}})"},
      {"   ", "error", "Paste an API address, a curl command, or a database URL."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.kind == "error") {
      const std::string error = error_of(c.text);
      EXPECT_NE(error, "(no error)");
      EXPECT_EQ(error.rfind(c.settings, 0), 0u) << error;
      EXPECT_EQ(error.find("secret-pw"), std::string::npos) << error;
      continue;
    }
    const Json answer = probe(c.text);
    EXPECT_EQ(answer["kind"], c.kind);
    EXPECT_EQ(answer["settings"], parse(c.settings));
    if (c.kind == "db") {
      EXPECT_EQ(answer["tables"], parse(R"(["regions", "sales"])"));
      EXPECT_EQ(answer["db"], "sqlite");
    }
  }
  // The typo'd database file was not made by looking.
  EXPECT_FALSE(fs::exists("/nowhere/app.sqlite3"));
  EXPECT_EQ(api_.count("/users.json"), 1u);
}

TEST_F(ProbeTest, AnApiAnswersItsSampleColumnsHintsAndNote) {
  const Json answer = probe(api_.base_url() + "/users");
  EXPECT_EQ(answer["rows"], parse(R"([{"id": 1, "name": "A"}, {"id": 2, "zip": "x"}])"));
  EXPECT_EQ(answer["columns"], parse(R"(["id", "name", "zip"])"));
  EXPECT_EQ(answer["hints"], parse(R"({"strategy": "cursor", "next_cursor_field": "meta.next_cursor",
                                        "cursor_param": "cursor", "total_field": "total", "records_path": "data"})"));
  EXPECT_EQ(answer["meta"], (Json{{"url", api_.base_url() + "/users"}, {"pages", 1}}));
  // One request: the hints come from the sample's own answer.
  EXPECT_EQ(api_.count("/users"), 1u);
}

TEST_F(ProbeTest, ALinkHeaderIsTheOnlyHintAndAPastedPostIsSentOnce) {
  EXPECT_EQ(probe(api_.base_url() + "/linked")["hints"], parse(R"({"strategy": "link"})"));
  const Json posted = probe("curl -X POST " + api_.base_url() + "/orders -d '{\"n\": 1}'");
  EXPECT_EQ(posted["rows"], parse(R"([{"order": 1}])"));
  EXPECT_EQ(api_.count("/orders"), 1u);
}

TEST_F(ProbeTest, TheFormsSettingsFillInWhatThePastedTextLacks) {
  const Json form = parse(R"({"auth": {"kind": "bearer", "token": "form-token-1"}, "headers": {"X-A": "1"},
                              "records_path": "", "format": "json", "url": "ignored"})");
  const Json answer = probe(api_.base_url() + "/guarded", form);
  EXPECT_EQ(answer["settings"]["auth"], form["auth"]);
  EXPECT_EQ(answer["settings"]["headers"], form["headers"]);
  EXPECT_EQ(answer["settings"]["format"], "json");
  EXPECT_FALSE(answer["settings"].contains("records_path"));
  EXPECT_EQ(answer["hints"], parse(R"({"strategy": "cursor", "next_cursor_field": "nextPageToken",
                                        "cursor_param": "pageToken", "total_field": "count", "records_path": "results"})"));
  // A pasted curl login is not replaced by the form's.
  EXPECT_NE(error_of("curl -H 'Authorization: Bearer other' " + api_.base_url() + "/guarded", form), "(no error)");
}

TEST(StarterTemplates, ThreeReadyFlowsInOrderEachStepAfterTheOneBefore) {
  const Json& templates = starter_templates();
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates[0]["id"], "api-to-file");
  EXPECT_EQ(templates[1]["name"], "Database to file");
  EXPECT_EQ(templates[2]["help"], "Trim text, remove duplicate rows, fix number columns, save a clean copy.");
  EXPECT_EQ(templates[0]["activities"][0]["settings"]["pagination"], parse(R"({"enabled": true, "strategy": "auto"})"));
  EXPECT_EQ(templates[2]["activities"][2],
            parse(R"({"operatorId": "dedupe", "activityType": "dedupe", "name": "Remove duplicates",
                      "operations": {"dedupe": []}, "dependencies": ["clean"]})"));
  for (const auto& flow : templates) {
    const Json& steps = flow["activities"];
    for (std::size_t i = 1; i < steps.size(); ++i)
      EXPECT_EQ(steps[i]["dependencies"], Json::array({steps[i - 1]["operatorId"]})) << flow["id"];
  }
}

}  // namespace
}  // namespace vt::dataprep
