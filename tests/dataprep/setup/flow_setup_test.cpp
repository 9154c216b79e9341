// The set-up tool's operation against a real store, secret store (in memory), scheduler and
// engine: every refusal with its sentence, the steps it builds, secrets turned into references,
// updates by name, schedules and the first run.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/input_values.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/setup/flow_setup.hpp"
#include "dataprep/setup/flow_status.hpp"
#include "dataprep/setup/setup_error.hpp"
#include "dataprep/setup/setup_format.hpp"
#include "dataprep/setup/setup_steps.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

namespace fs = std::filesystem;

class FlowSetup : public StoreTest {
 protected:
  FlowSetup() {
    init(home_.path(), my(), [](const std::string&) {});
    fs::create_directories(my());
    test::write_file(my() / "orders.csv", "id,total\n1,50\n2,150\n3,300\n");
  }
  ~FlowSetup() override {
    // Runs started by a test end before its home goes away.
    while (!sched().running().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  fs::path my() const { return home_.path() / "My Veltrada"; }

  static std::string refusal(const Json& arguments) {
    try {
      setup_flow(arguments);
    } catch (const SetupError& error) {
      return error.what();
    }
    return "(accepted)";
  }

  static Json file_steps() {
    return json_of(R"([{"type": "csv", "settings": {"path": "orders.csv"}},
                       {"type": "filter", "operations": {"where": [{"columnName": "total", "operation": "GREATER THAN", "value": "100"}]}},
                       {"type": "save_file", "settings": {"path": "My Veltrada/big.csv"}}])");
  }
};

std::string steps_with(const std::string& last, int count = 1) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? ", " : "") + last;
  return out + "]";
}

TEST_F(FlowSetup, EveryRefusalHasItsSentence) {
  const std::string source = R"({"type": "file", "settings": {"path": "orders.csv"}})";
  const std::string where = R"({"type": "where"})";
  const std::string save = R"({"type": "file_write"})";
  struct Case {
    const char* name;
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"no name", R"({"name": "  ", "steps": [)" + source + "]}", "Give the flow a name."},
      {"secrets as a list", R"({"name": "f", "secrets": ["x"], "steps": [)" + source + "]}",
       R"(secrets must be an object like {"myapi": "the token"}.)"},
      {"secret name with a blank", R"({"name": "f", "secrets": {"my key": "v"}, "steps": [)" + source + "]}",
       "Secret names use letters, digits, _ or - only: 'my key'."},
      {"server's own secret name", R"({"name": "f", "secrets": {"account_key": "v"}, "steps": [)" + source + "]}",
       "The secret name 'account_key' is reserved for Veltrada's own keys; choose another name."},
      {"store's prefix", R"({"name": "f", "secrets": {"flow_abc_s1_token": "v"}, "steps": [)" + source + "]}",
       "The secret name 'flow_abc_s1_token' is reserved: names starting with flow_ or conn_ belong to the flows "
       "and connections saved in Veltrada; choose another name."},
      {"empty secret", R"({"name": "f", "secrets": {"shop": ""}, "steps": [)" + source + "]}",
       "Secret 'shop' is empty."},
      {"no steps", R"({"name": "f", "steps": []})", "Give at least one step."},
      {"61 steps", R"({"name": "f", "steps": )" + steps_with(source, 61) + "}", "A flow can have up to 60 steps."},
      {"step that is no object", R"({"name": "f", "steps": [)" + source + ", 5]}", "Step 2 must be an object."},
      {"unknown type", R"({"name": "f", "steps": [{"type": " Teleport "}]})",
       "Step 1: unknown step type 'teleport'. Get data: http_request, db_read, file. Change it: where, select, "
       "custom, group, join, append, flatten, sort, dedupe, cast, fill, clean, replace, split, combine, regex, "
       "pivot, window. Save it: file_write, db_write, http_sink."},
      {"source with inputs", R"({"name": "f", "steps": [)" + source + R"(, {"type": "csv", "settings": {"path": "a.csv"}, "inputs": [1]}]})",
       "Step 2 (file) gets data, so it has no inputs."},
      {"inputs that are no numbers", R"({"name": "f", "steps": [)" + source + R"(, {"type": "where", "inputs": ["one"]}]})",
       "Step 2: inputs must be step numbers, like [1, 2]."},
      {"input that is not earlier", R"({"name": "f", "steps": [)" + source + ", " + source + R"(, {"type": "where", "inputs": [3]}]})",
       "Step 3: input 3 must be an earlier step."},
      {"input that saves", R"({"name": "f", "steps": [)" + source + ", " + save + R"(, {"type": "where", "input": 2}]})",
       "Step 3: step 2 saves data and cannot feed another step."},
      {"change step first", R"({"name": "f", "steps": [)" + where + "]}",
       "Step 1 (where) needs a step before it that gives it rows."},
      {"change step after a save", R"({"name": "f", "steps": [)" + source + ", " + save + ", " + where + "]}",
       "Step 3 (where) needs a step before it that gives it rows."},
      {"join with one input", R"({"name": "f", "steps": [)" + source + ", " + source + R"(, {"type": "join"}]})",
       "Step 3: a join needs exactly two inputs, like [1, 2]."},
      {"append with one input", R"({"name": "f", "steps": [)" + source + R"(, {"type": "append"}]})",
       "Step 2: stacking needs two or more inputs, like [1, 2]."},
      {"file step without a path", R"({"name": "f", "steps": [{"type": "file", "settings": {"path": " "}}]})",
       "Step 1: the file step needs settings.path (a file in My Veltrada)."},
      {"reference to a secret that is not stored",
       R"({"name": "f", "steps": [{"type": "file", "settings": {"path": "orders.csv", "token": "secret:nothere"}}]})",
       "No secret named 'nothere' is stored. Pass it in secrets."},
      {"URL password reference to a secret that is not stored",
       R"({"name": "f", "steps": [{"type": "file", "settings": {"path": "orders.csv", "url": "postgres://u:secret:gone@h/db"}}]})",
       "No secret named 'gone' is stored. Pass it in secrets."},
      {"secret inside a longer text",
       R"({"name": "f", "secrets": {"shop": "kfw417"}, "steps": [{"type": "file", "settings": {"path": "orders.csv", "headers": {"Authorization": "Bearer kfw417"}}}]})",
       "Step 1: the value of secret 'shop' stands inside a longer text (settings.headers.Authorization). Give it "
       "as a whole value, for example auth {\"kind\": \"bearer\", \"token\": \"secret:shop\"}, so that it is not "
       "saved in the flow file."},
      {"schedule as a text", R"({"name": "f", "schedule": "daily", "steps": [)" + source + "]}",
       R"(schedule must be an object like {"every": "day", "at": "07:00"}.)"},
      {"schedule at 7am", R"({"name": "f", "schedule": {"at": "7am"}, "steps": [)" + source + "]}",
       "schedule.at must look like 07:00."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(json_of(c.arguments)), c.message);
  }
  // The scheduler's own sentence for a schedule it cannot place passes through unchanged.
  EXPECT_NE(refusal(json_of(R"({"name": "f", "schedule": {"every": "fortnight"}, "steps": [)" + source + "]}")),
            "(accepted)");
  EXPECT_EQ(list_flows(), Json::array());
}

TEST_F(FlowSetup, RequiredSettingsOfEveryConnectorKind) {
  SetupConnectors all{true, true, true, true, true, true};
  const std::string source = R"({"type": "file", "settings": {"path": "a.csv"}})";
  struct Case {
    const char* name;
    std::string step;
    std::string message;
  };
  const Case cases[] = {
      {"API without url", R"({"type": "http", "settings": {"url": "  "}})", "Step 2: the API step needs settings.url."},
      {"database without url", R"({"type": "sql", "settings": {"table": "t"}})",
       "Step 2: the database step needs settings.url (postgres://..., mysql://..., sqlite path)."},
      {"database without table", R"({"type": "db", "settings": {"url": "postgres://h/db"}})",
       "Step 2: the database step needs settings.table or settings.query."},
      {"saving to a database without url", R"({"type": "save_db", "settings": {"table": "t"}})",
       "Step 2: saving to a database needs settings.url."},
      {"saving to a database without table", R"({"type": "write_db", "settings": {"url": "postgres://h/db"}})",
       "Step 2: saving to a database needs settings.table."},
      {"posting without url", R"({"type": "post"})", "Step 2: posting to an API needs settings.url."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = "(accepted)";
    try {
      build_activities(json_of("[" + source + ", " + c.step + "]"), all);
    } catch (const SetupError& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
  }
  // A build without the API connector refuses its steps when the flow is set up.
  SetupConnectors no_api = all;
  no_api.http_source = false;
  std::string refused = "(accepted)";
  try {
    build_activities(json_of(R"([{"type": "api", "settings": {"url": "http://x"}}])"), no_api);
  } catch (const SetupError& error) {
    refused = error.what();
  }
  EXPECT_EQ(refused,
            "Step 1 (http_request): getting data from an API is not available in this version of Veltrada yet. Use a "
            "file step instead.");
  // A SQLite file names its database by path, for reading and for saving.
  EXPECT_NO_THROW(build_activities(
      json_of(R"([{"type": "db_read", "settings": {"kind": "sqlite", "path": "a.db", "query": "select 1"}},
                  {"type": "db_write", "settings": {"kind": "sqlite", "path": "b.db", "table": "t"}}])"),
      all));
}

TEST_F(FlowSetup, BuildsActivitiesWithDefaultsAndDependencies) {
  SetupConnectors all{true, true, true, true, true, true};
  const Json activities = build_activities(
      json_of(R"([{"type": "api", "name": "Orders", "settings": {"url": "https://shop.example/orders", "pagination": {"max_pages": 3}}},
                  {"activity_type": "db_read", "settings": {"url": "postgres://h/db", "table": "t"}},
                  {"type": "join", "inputs": [1, "2"], "operations": []},
                  {"type": "filter", "operations": {"where": [{"columnName": "a", "operation": "IS NULL"}]}},
                  {"type": "save_file"}])"),
      all);
  ASSERT_EQ(activities.size(), 5u);
  const char* types[] = {"http_request", "db_read", "join", "where", "file_write"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string id = activities[i]["operatorId"];
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0], 's');
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 1), std::string::npos);
    EXPECT_EQ(activities[i]["activityType"], types[i]);
  }
  EXPECT_EQ(activities[0]["name"], "Orders");
  EXPECT_EQ(activities[1]["name"], "");
  EXPECT_EQ(activities[0]["settings"],
            json_of(R"({"url": "https://shop.example/orders", "request_type": "GET", "headers": {}, "auth": {"kind": "none"},
                        "pagination": {"enabled": true, "strategy": "auto", "max_pages": 3}})"));
  EXPECT_EQ(activities[0]["dependencies"], Json::array());
  EXPECT_EQ(activities[1]["dependencies"], Json::array());
  EXPECT_EQ(activities[2]["dependencies"], Json::array({activities[0]["operatorId"], activities[1]["operatorId"]}));
  // Operations that are no non-empty object give the type's defaults.
  EXPECT_EQ(activities[2]["operations"],
            json_of(R"j({"join": [{"columnName_1": "", "columnName_2": "", "operation": "Inner Join (only matching rows)"}]})j"));
  EXPECT_EQ(activities[3]["operations"], json_of(R"({"where": [{"columnName": "a", "operation": "IS NULL"}]})"));
  EXPECT_EQ(activities[3]["dependencies"], Json::array({activities[2]["operatorId"]}));
  EXPECT_EQ(activities[4]["settings"], json_of(R"({"path": "My Veltrada/output.csv", "mode": "replace"})"));
  EXPECT_EQ(activities[4]["dependencies"], Json::array({activities[3]["operatorId"]}));
}

TEST_F(FlowSetup, SecretsBecomeReferencesInSettingsOnly) {
  const Json arguments = json_of(R"({"name": "Shop", "run_now": false,
      "secrets": {"shop": "kfw417", "db": "pw-9"},
      "steps": [{"type": "file", "name": "kfw417", "settings": {"path": "orders.csv", "token": "kfw417",
                 "url": "postgres://u:pw-9@h/db", "list": ["kfw417"]}},
                {"type": "where", "operations": {"where": [{"columnName": "code", "operation": "EQUALS", "value": "kfw417"}]}}]})");
  const Json outcome = setup_flow(arguments);
  EXPECT_EQ(get_secret("shop"), "kfw417");
  EXPECT_EQ(get_secret("db"), "pw-9");
  const Json flow = get_flow(outcome["flow_id"]).value();
  const Json& settings = flow["activities"][0]["settings"];
  EXPECT_EQ(settings["token"], "secret:shop");
  EXPECT_EQ(settings["url"], "postgres://u:secret:db@h/db");
  EXPECT_EQ(settings["list"], Json::array({"secret:shop"}));
  // A filter value or a step name that happens to equal a secret is left as the user wrote it.
  EXPECT_EQ(flow["activities"][0]["name"], "kfw417");
  EXPECT_EQ(flow["activities"][1]["operations"]["where"][0]["value"], "kfw417");
  EXPECT_EQ(file_text("flows/" + outcome["flow_id"].get<std::string>() + ".json").find("pw-9"), std::string::npos);
  EXPECT_FALSE(outcome.contains("run_text"));

  // A later call may refer to what is stored.
  EXPECT_NO_THROW(setup_flow(json_of(
      R"({"name": "Shop 2", "run_now": false, "steps": [{"type": "file", "settings": {"path": "orders.csv", "token": "secret:shop"}}]})")));
}

TEST_F(FlowSetup, ARefusedCallStoresNoSecret) {
  EXPECT_EQ(refusal(json_of(R"({"name": "f", "secrets": {"shop": "new-value"}, "schedule": {"at": "25"},
                                "steps": [{"type": "file", "settings": {"path": "orders.csv"}}]})")),
            "schedule.at must look like 07:00.");
  EXPECT_EQ(get_secret("shop"), std::nullopt);
}

TEST_F(FlowSetup, SavesSchedulesRunsAndUpdatesByName) {
  const Json first = setup_flow(Json{{"name", "Daily Orders"},
                                     {"secrets", {{"shop", "kfw417"}}},
                                     {"steps", file_steps()},
                                     {"schedule", true}});
  const std::string id = first["flow_id"];
  EXPECT_EQ(format_setup(first),
            "Flow \"Daily Orders\" saved (3 steps). Open in Veltrada: Prep data > Daily Orders.\n"
            "Ran: done\n"
            "Step 1 (file): 3 rows read\n"
            "Step 2 (where): 2 rows\n"
            "Step 3 (file_write): 2 rows written\n"
            "Schedule: Every day at 09:00.\n"
            "flow_id: " + id);
  EXPECT_EQ(test::read_file(my() / "big.csv"), "id,total\n2,150\n3,300\n");
  const Json stored = get_flow(id).value();
  EXPECT_EQ(stored["schedule"]["every"], "day");
  EXPECT_EQ(stored["schedule"]["at"], "09:00");
  EXPECT_TRUE(stored["schedule"].contains("next_run"));

  // The same name in other letters and blanks updates that flow, which keeps its schedule when
  // none is given; without a run there is no run line.
  const Json second = setup_flow(Json{{"name", " daily orders "}, {"steps", file_steps()}, {"run_now", false}});
  EXPECT_EQ(second["flow_id"], id);
  EXPECT_EQ(format_setup(second),
            "Flow \"daily orders\" updated (3 steps). Open in Veltrada: Prep data > daily orders.\n"
            "Schedule: Every day at 09:00.\n"
            "flow_id: " + id);
  EXPECT_EQ(list_flows().size(), 1u);
  EXPECT_EQ(get_flow(id).value()["created"], stored["created"]);

  const Json third = setup_flow(
      Json{{"name", "Daily Orders"}, {"steps", file_steps()}, {"run_now", false}, {"schedule", {{"enabled", false}}}});
  EXPECT_EQ(third["schedule_text"], "Not scheduled");
  EXPECT_FALSE(get_flow(id).value()["schedule"].contains("next_run"));

  const std::string line = "Daily Orders (flow_id " + id + "): file > where > file_write. Schedule: Not scheduled. ";
  const Json runs = list_runs(id, 5);
  ASSERT_EQ(runs.size(), 1u);
  const std::string run_line = "  " + runs[0]["started"].get<std::string>() + " done manual: 3 read, 2 written";
  for (const char* wanted : {"", "DAILY ORDERS", id.c_str()}) {
    SCOPED_TRACE(wanted);
    EXPECT_EQ(format_status(flow_status(Json{{"name", wanted}})), line + "\n" + run_line);
  }
  EXPECT_EQ(format_status(flow_status(Json{{"name", "other"}})), "No flows yet.");
  EXPECT_EQ(format_status(flow_status(Json{{"runs", 0}})), line + "\n" + run_line);
  EXPECT_THROW(flow_status(Json{{"runs", "many"}}), std::runtime_error);
}

TEST_F(FlowSetup, CallsAtTheSameTimeWithOneNewNameMakeOneFlow) {
  std::vector<std::thread> calls;
  for (int i = 0; i < 8; ++i)
    calls.emplace_back([] { setup_flow(Json{{"name", "Same"}, {"steps", file_steps()}, {"run_now", false}}); });
  for (auto& call : calls) call.join();
  EXPECT_EQ(list_flows().size(), 1u);
}

TEST_F(FlowSetup, AFailedRunNamesItsStepInBothTools) {
  const Json outcome = setup_flow(json_of(
      R"({"name": "Broken", "steps": [{"type": "file", "settings": {"path": "missing.csv"}}, {"type": "where"}]})"));
  const std::string text = outcome["run_text"];
  EXPECT_EQ(text.rfind("Ran: FAILED\nStep 1 (file) failed: ", 0), 0u) << text;
  EXPECT_EQ(text.find('\n', 32), std::string::npos) << "the failed step ends the lines: " << text;
  const Json entries = flow_status(Json{{"name", "broken"}});
  ASSERT_EQ(entries.size(), 1u);
  const std::string error = entries[0]["runs"][0]["error"];
  EXPECT_EQ(error.rfind("Step 1 (file) failed: ", 0), 0u) << error;
}

// A schedule value sent wrong is no set-up error but the reader's sentence, which the tool
// answers as its generic error; even a crafted interval answers at once.
TEST_F(FlowSetup, ABadScheduleValueIsAPlainFailureWithItsSentence) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"interval": "often"})", "schedule.interval must be a whole number from 1 to 10,000, not \"often\"."},
      {R"({"retries": 1.5})", "schedule.retries must be a whole number from 0 to 100, not \"1.5\"."},
      {R"({"every": "minute", "interval": 1e18})",
       "schedule.interval must be a whole number from 1 to 10,000, not \"1e+18\"."},
      {R"({"every": "month", "day_of_month": 32})",
       "schedule.day_of_month must be a whole number from 1 to 31, not \"32\"."},
      {R"({"enabled": "false"})", "schedule.enabled must be true or false, not \"false\"."},
  };
  for (const auto& [schedule, sentence] : cases) {
    SCOPED_TRACE(schedule);
    const Json arguments = json_of(std::string(R"({"name": "f", "run_now": false, "schedule": )") + schedule +
                                   R"(, "steps": [{"type": "file", "settings": {"path": "orders.csv"}}]})");
    auto answer = std::async(std::launch::async, [arguments]() -> std::string {
      try {
        setup_flow(arguments);
        return "accepted";
      } catch (const SetupError&) {
        return "a set-up error";
      } catch (const input::InputError& error) {
        return error.what();
      }
    });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no answer";
    EXPECT_EQ(answer.get(), sentence);
  }
  EXPECT_TRUE(list_flows().empty());
}

TEST(SetupTexts, RunTextForEveryKindOfRecord) {
  const Json flow = json_of(R"({"activities": [{"operatorId": "sa", "activityType": "file"},
                                               {"operatorId": "sb", "activityType": "where"},
                                               {"operatorId": "sc", "activityType": "file_write"}]})");
  struct Case {
    const char* name;
    std::optional<Json> record;
    std::string text;
  };
  const Case cases[] = {
      {"no record", std::nullopt, "The run did not start."},
      {"still running", json_of(R"({"status": "running"})"),
       "Still running after 120 seconds. Check dataprep_flow_status for the result."},
      {"steps without counts and an unknown step",
       json_of(R"({"status": "done", "ok": true, "order": ["sa", "zz"], "steps": {"sa": {"status": "done"}, "zz": {"type": "sql", "row_count": 4}}})"),
       "Ran: done\nStep 1 (file): ok\nStep ? (sql): 4 rows"},
      {"failed step without error ends the lines",
       json_of(R"({"status": "failed", "ok": false, "error": "Step sb: x", "order": ["sa", "sb", "sc"],
                   "steps": {"sa": {"rows_read": 2, "row_count": 2}, "sb": {"status": "failed"}, "sc": {}}})"),
       "Ran: FAILED\nStep 1 (file): 2 rows read\nStep 2 (where) failed: unknown error"},
      {"run error without a failed step",
       json_of(R"({"status": "failed", "ok": false, "error": "The steps form a loop.", "order": [], "steps": {}})"),
       "Ran: FAILED\nThe steps form a loop."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_text(flow, c.record), c.text);
  }
}

TEST(SetupTexts, StatusLinesEndWithTheirRuns) {
  const Json entries = json_of(R"([
      {"flow_id": "a1", "name": "One", "steps": [], "schedule_text": "Every hour", "next_run": "2025-01-01T10:00:00",
       "running": true, "runs": [{"started": "2025-01-01T09:00:00", "status": "failed", "trigger": null, "rows": {},
                                  "error": "Step 1 (file) failed: gone"},
                                 {"started": "2025-01-01T08:00:00", "status": "done", "trigger": "schedule",
                                  "rows": {"written": 3}, "error": null}]},
      {"flow_id": "b2", "name": "Two", "steps": ["rows"], "schedule_text": "Not scheduled", "next_run": null,
       "running": false, "runs": []}])");
  EXPECT_EQ(format_status(entries),
            "One (flow_id a1): no steps. Schedule: Every hour, next 2025-01-01T10:00:00. Running now.\n"
            "  2025-01-01T09:00:00 failed  Step 1 (file) failed: gone\n"
            "  2025-01-01T08:00:00 done schedule: 0 read, 3 written\n"
            "Two (flow_id b2): rows. Schedule: Not scheduled. ");
  EXPECT_EQ(format_status(Json::array()), "No flows yet.");
}

TEST(SetupWait, PollsUntilTheRunEndsOrTheWaitIsOver) {
  int reads = 0;
  const auto ends_third = wait_for_run(
      [&]() -> std::optional<Json> { return Json{{"status", ++reads < 3 ? "running" : "done"}}; },
      std::chrono::seconds(30), std::chrono::milliseconds(1));
  EXPECT_EQ(ends_third.value()["status"], "done");
  EXPECT_EQ(reads, 3);
  const auto still = wait_for_run([]() -> std::optional<Json> { return Json{{"status", "running"}}; },
                                  std::chrono::milliseconds(0), std::chrono::milliseconds(1));
  EXPECT_EQ(still.value()["status"], "running");
  EXPECT_EQ(run_text(Json::object(), still), "Still running after 120 seconds. Check dataprep_flow_status for the result.");
}

}  // namespace
}  // namespace vt::dataprep
