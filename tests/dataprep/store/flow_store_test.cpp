/*
 * Checks how flows are saved, read, listed, summarised and deleted, using real files in the
 * fixture's store directory. A save cleans the id and name, moves credentials into the secret
 * backend and writes the flow with references in their place; get_flow returns that form, and
 * resolve_flow turns the references back into values for a run. Secret names are built from the
 * flow id, the step id and the path of the setting, so many expectations spell them out in full.
 * Runs are kept apart from flows but tied to them by flow id, which is why the summary and delete
 * tests save runs too.
 */
#include "dataprep/store/flow_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <vector>

#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

using FlowStoreTest = StoreTest;

// Builds a flow with a single step. The fixed ids f1 and s1 are why the secret names in the cases
// below begin with flow_f1_s1_.
Json flow_with_settings(const Json& settings, const std::string& type = "http_request") {
  return Json{{"id", "f1"},
              {"name", "Flow"},
              {"activities", Json::array({Json{{"operatorId", "s1"}, {"activityType", type}, {"settings", settings}}})},
              {"schedule", Json::object()}};
}

// One row of the stashing table. The same settings are followed through the save, the file on
// disk, the secret backend and the resolved copy, so a row fails if any of these stages disagrees.
struct StashCase {
  const char* name;
  Json settings;        // as the screen sends them
  Json saved;           // as the flow file holds them
  Json stored_secrets;  // name -> value in the secret store afterwards
  Json resolved = nullptr;  // what a run receives; null: the settings as sent
};

// Every credential shape a step's settings can carry: saved as a reference, held by the secret
// store, and given back whole by the resolved copy.
TEST_F(FlowStoreTest, StashesEveryCredentialAndResolvesItBack) {
  // Name parts are joined by underscores, and an underscore or dash inside a part is written as a
  // dash and its hex code: client_secret becomes client-5fsecret. A URL password is named urlpw
  // whichever key holds the URL. Header names match on a contained word, so X-Monkey-Id is stashed
  // for its "key". Rows with their own resolved value are those that do not come back as sent: the
  // number 12345 returns as text, and secret:mine, which names nothing stored, resolves to an
  // empty string. Objects inside a list are not searched.
  const std::vector<StashCase> cases = {
      {"a bearer token inside auth",
       json_of(R"({"auth": {"kind": "bearer", "token": "T0ken-value"}})"),
       json_of(R"({"auth": {"kind": "bearer", "token": "secret:flow_f1_s1_auth_token"}})"),
       json_of(R"({"flow_f1_s1_auth_token": "T0ken-value"})")},
      {"the value of a header credential inside auth, and a top-level value left alone",
       json_of(R"({"auth": {"kind": "header", "header": "X-Key", "value": "hv-123"}, "value": "plain"})"),
       json_of(R"({"auth": {"kind": "header", "header": "X-Key", "value": "secret:flow_f1_s1_auth_value"}, "value": "plain"})"),
       json_of(R"({"flow_f1_s1_auth_value": "hv-123"})")},
      {"every secret key, a number included",
       json_of(R"({"password": 12345, "client_secret": "client-sekrit", "api_key": "api-k3y", "secret": "sekrit-1", "value_enc": "enc-val"})"),
       json_of(R"({"password": "secret:flow_f1_s1_password", "client_secret": "secret:flow_f1_s1_client-5fsecret",
                   "api_key": "secret:flow_f1_s1_api-5fkey", "secret": "secret:flow_f1_s1_secret",
                   "value_enc": "secret:flow_f1_s1_value-5fenc"})"),
       json_of(R"({"flow_f1_s1_client-5fsecret": "client-sekrit", "flow_f1_s1_api-5fkey": "api-k3y",
                   "flow_f1_s1_password": "12345", "flow_f1_s1_secret": "sekrit-1", "flow_f1_s1_value-5fenc": "enc-val"})"),
       json_of(R"({"password": "12345", "client_secret": "client-sekrit", "api_key": "api-k3y", "secret": "sekrit-1", "value_enc": "enc-val"})")},
      {"credential headers in any letter case, other headers left alone",
       json_of(R"({"headers": {"Authorization": "Bearer abc", "x-api-key": "key-one-1", "COOKIE": "sid=1", "Accept": "text/csv"}})"),
       json_of(R"({"headers": {"Authorization": "secret:flow_f1_s1_headers_Authorization",
                               "x-api-key": "secret:flow_f1_s1_headers_x-2dapi-2dkey",
                               "COOKIE": "secret:flow_f1_s1_headers_COOKIE", "Accept": "text/csv"}})"),
       json_of(R"({"flow_f1_s1_headers_Authorization": "Bearer abc", "flow_f1_s1_headers_x-2dapi-2dkey": "key-one-1",
                   "flow_f1_s1_headers_COOKIE": "sid=1"})")},
      {"headers that speak of a token, key, auth or cookie, and keys in a step's query",
       json_of(R"({"headers": {"Private-Token": "pt-1", "X-Session-Cookie": "c-1", "Proxy-Authorization": "Basic x",
                               "X-Monkey-Id": "m-1", "Keep-Alive": "5"},
                   "query": {"api_key": "k-1", "sig": "s-1", "page": "2"}})"),
       json_of(R"({"headers": {"Private-Token": "secret:flow_f1_s1_headers_Private-2dToken",
                               "X-Session-Cookie": "secret:flow_f1_s1_headers_X-2dSession-2dCookie",
                               "Proxy-Authorization": "secret:flow_f1_s1_headers_Proxy-2dAuthorization",
                               "X-Monkey-Id": "secret:flow_f1_s1_headers_X-2dMonkey-2dId", "Keep-Alive": "5"},
                   "query": {"api_key": "secret:flow_f1_s1_query_api-5fkey", "sig": "secret:flow_f1_s1_query_sig",
                             "page": "2"}})"),
       json_of(R"({"flow_f1_s1_headers_Private-2dToken": "pt-1", "flow_f1_s1_headers_X-2dSession-2dCookie": "c-1",
                   "flow_f1_s1_headers_Proxy-2dAuthorization": "Basic x", "flow_f1_s1_headers_X-2dMonkey-2dId": "m-1",
                   "flow_f1_s1_query_api-5fkey": "k-1", "flow_f1_s1_query_sig": "s-1"})")},
      {"the password of a connection URL",
       json_of(R"({"url": "postgres://bob:pa55word@db/x"})"),
       json_of(R"({"url": "postgres://bob:secret:flow_f1_s1_urlpw@db/x"})"),
       json_of(R"({"flow_f1_s1_urlpw": "pa55word"})")},
      {"a percent-encoded URL password is stored decoded and comes back as pasted",
       json_of(R"({"connection_string": "mysql://bob:p%40ss%2Fx@db:3306/x"})"),
       json_of(R"({"connection_string": "mysql://bob:secret:flow_f1_s1_urlpw@db:3306/x"})"),
       json_of(R"({"flow_f1_s1_urlpw": "p@ss/x"})")},
      {"a port and an address in the query are no password",
       json_of(R"({"url": "http://localhost:8080/api?owner=me@example.com"})"),
       json_of(R"({"url": "http://localhost:8080/api?owner=me@example.com"})"), Json::object()},
      {"a user without a password",
       json_of(R"({"url": "postgres://bob@db/x"})"), json_of(R"({"url": "postgres://bob@db/x"})"), Json::object()},
      {"references, empty values and lists stay",
       json_of(R"({"token": "secret:mine", "password": "", "url": "postgres://bob:secret:mine@db/x", "keys": [{"token": "t"}]})"),
       json_of(R"({"token": "secret:mine", "password": "", "url": "postgres://bob:secret:mine@db/x", "keys": [{"token": "t"}]})"),
       Json::object(),
       json_of(R"({"token": "", "password": "", "url": "postgres://bob:@db/x", "keys": [{"token": "t"}]})")},
      {"nested settings objects grow the name",
       json_of(R"({"source": {"db": {"password": "deep-pass"}}})"),
       json_of(R"({"source": {"db": {"password": "secret:flow_f1_s1_source_db_password"}}})"),
       json_of(R"({"flow_f1_s1_source_db_password": "deep-pass"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new backend, so the entries compared below can come only from this case.
    // The test keeps its own pointer in order to inspect the backend after the save.
    auto backend = std::make_shared<MemorySecretBackend>();
    use_secret_backend(backend);
    const Json saved = save_flow(flow_with_settings(c.settings));
    EXPECT_EQ(saved["activities"][0]["settings"], c.saved);
    // The returned flow and the file are checked separately, since a save could return references
    // and still write the plain values.
    EXPECT_EQ(file_json("flows/f1.json")["activities"][0]["settings"], c.saved);
    // Comparing the whole map also catches secrets that should not have been stored, such as a
    // port mistaken for a password.
    std::map<std::string, std::string> expected;
    for (const auto& [name, value] : c.stored_secrets.items()) expected[name] = value;
    EXPECT_EQ(backend->entries(), expected);
    // Searches the entire file text, so a credential left anywhere in the flow is found, not only
    // one left in its own setting.
    for (const auto& [name, value] : c.stored_secrets.items())
      EXPECT_EQ(file_text("flows/f1.json").find(value.get<std::string>()), std::string::npos) << value;

    // The flow is read back from disk before resolving, so the references must be enough by
    // themselves to recover the values.
    const Json resolved = resolve_flow(*get_flow("f1"))["activities"][0]["settings"];
    EXPECT_EQ(resolved, c.resolved.is_null() ? c.settings : c.resolved);

    // Saving what was saved changes nothing and stores nothing again.
    backend->fail_write(1);
    // The input now holds references where the credentials were. They must be recognised and left
    // alone; stashing one again would store the reference text as if it were the secret.
    EXPECT_EQ(save_flow(saved)["activities"][0]["settings"], c.saved);
    EXPECT_EQ(backend->entries().size(), c.stored_secrets.size());
  }
}

TEST_F(FlowStoreTest, StashesSettingsThatASourceKeepsInItsOperations) {
  // A step may carry its settings under operations, in a list keyed by its activity type, instead
  // of under settings. Here db_read holds a URL password and a plain password, while the where
  // step only mentions the word password as a column name.
  const Json flow = json_of(R"({"id": "f1", "activities": [
    {"operatorId": "s1", "activityType": "db_read", "operations": {"db_read": [{"url": "postgres://u:pw1@h/d", "password": "pw2"}]}},
    {"operatorId": "s2", "activityType": "where", "operations": {"where": [{"column": "password", "value": "x"}]}}
  ]})");
  const Json saved = save_flow(flow);
  // The names leave out operations, db_read and the list index, so they are the same as if the
  // values sat directly under settings.
  EXPECT_EQ(saved["activities"][0]["operations"]["db_read"][0],
            json_of(R"({"url": "postgres://u:secret:flow_f1_s1_urlpw@h/d", "password": "secret:flow_f1_s1_password"})"));
  // In this step "password" is a value and not a key, so nothing is stashed and the step comes
  // back identical.
  EXPECT_EQ(saved["activities"][1], flow["activities"][1]);
  // Only the activities are compared, because the save adds fields of its own to the flow.
  EXPECT_EQ(resolve_flow(saved)["activities"], flow["activities"]);
}

TEST_F(FlowStoreTest, SecretNamesOfDifferentStepsNeverMeet) {
  // Joined without escaping, flow a_b with step c and flow a with step b_c would both give
  // flow_a_b_c_token, and the second save would overwrite the first secret. Flow g repeats the
  // clash inside one flow: step s1 with the path auth, token against step s1_auth with token.
  save_flow(json_of(R"({"id": "a_b", "activities": [{"operatorId": "c", "settings": {"token": "first"}}]})"));
  save_flow(json_of(R"({"id": "a", "activities": [{"operatorId": "b_c", "settings": {"token": "second"}}]})"));
  save_flow(json_of(R"({"id": "g", "activities": [{"operatorId": "s1", "settings": {"auth": {"token": "third"}}},
                                                  {"operatorId": "s1_auth", "settings": {"token": "fourth"}}]})"));
  // Four tokens must leave four entries; two names that met would leave fewer.
  EXPECT_EQ(backend_->entries().size(), 4u);
  EXPECT_EQ(resolve_flow(*get_flow("a_b"))["activities"][0]["settings"]["token"], "first");
  EXPECT_EQ(resolve_flow(*get_flow("a"))["activities"][0]["settings"]["token"], "second");
  const Json g = resolve_flow(*get_flow("g"));
  EXPECT_EQ(g["activities"][0]["settings"]["auth"]["token"], "third");
  EXPECT_EQ(g["activities"][1]["settings"]["token"], "fourth");
}

TEST_F(FlowStoreTest, CleansIdsAndNames) {
  struct Case {
    const char* name;
    Json flow;
    std::string id;  // empty: 12 new hexadecimal digits
    std::string saved_name;
  };
  // Dots and slashes are dropped from an id, so "../x" becomes x and "../" becomes empty, which
  // counts as having no id. A missing name gets the default, but a name of blanks trims to an
  // empty string and stays empty. Trimming comes before cutting: the 130 letters lose their
  // surrounding blanks first and then shrink to 120, whereas cutting first would spend two of the
  // 120 places on blanks.
  const std::vector<Case> cases = {
      {"a path in the id is cut to its characters", json_of(R"({"id": "../x", "name": "N"})"), "x", "N"},
      {"no id gives a new one", json_of(R"({"name": "N"})"), "", "N"},
      {"an id that cleans to nothing gives a new one", json_of(R"({"id": "../", "name": "N"})"), "", "N"},
      {"no name", json_of(R"({"id": "a"})"), "a", "Untitled flow"},
      {"blanks trim to nothing", json_of(R"({"id": "a", "name": "   "})"), "a", ""},
      {"a long name is cut after trimming", Json{{"id", "a"}, {"name", "  " + std::string(130, 'n') + " "}}, "a",
       std::string(120, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json saved = save_flow(c.flow);
    const std::string id = saved["id"];
    // A generated id cannot be known in advance, so only its form is checked, and the file is then
    // looked up under the id that the save returned.
    if (c.id.empty()) {
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{12}"))) << id;
    } else {
      EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(saved["name"], c.saved_name);
    EXPECT_EQ(file_json("flows/" + id + ".json"), saved);
  }
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "x.json"));
}

TEST_F(FlowStoreTest, KeepsCreatedAndOtherKeysAndWritesIndentedAscii) {
  // The escape in this raw string is JSON's own, so the parsed name holds the accented letter
  // itself. Finding the escape again in the file shows that the writer puts it back to keep the
  // text ASCII.
  const Json first = save_flow(json_of(R"({"id": "f", "name": "caf\u00e9", "layout": {"x": 1}, "activities": []})"));
  // A first save must stamp both times from one reading of the clock, or they could differ.
  EXPECT_EQ(first["created"], first["updated"]);
  const Json again = save_flow(Json(first));
  EXPECT_EQ(again["created"], first["created"]);
  EXPECT_EQ(again["layout"], json_of(R"({"x": 1})"));
  const std::string text = file_text("flows/f.json");
  // A line break and a single space before the key pin the indent at one space per level.
  EXPECT_NE(text.find("\n \"id\": \"f\""), std::string::npos) << text;
  EXPECT_NE(text.find("caf\\u00e9"), std::string::npos) << text;
}

TEST_F(FlowStoreTest, ASaveCanKeepTheStoredSchedule) {
  // The stored next_run is in 2030, while the stale copy still says 2020. With keep_stored the
  // save takes the new name from the caller but the schedule from the file, so an old copy cannot
  // turn the next run back. Without that argument the caller's schedule wins, as the last check
  // shows.
  save_flow(json_of(R"({"id": "f", "schedule": {"enabled": true, "next_run": "2030-01-02T09:00:00"}})"));
  const Json stale = json_of(R"({"id": "f", "name": "renamed", "schedule": {"enabled": true, "next_run": "2020-01-01T09:00:00"}})");
  EXPECT_EQ(save_flow(stale, ScheduleOnSave::keep_stored)["schedule"]["next_run"], "2030-01-02T09:00:00");
  EXPECT_EQ(get_flow("f")->at("name"), "renamed");
  EXPECT_EQ(save_flow(stale)["schedule"]["next_run"], "2020-01-01T09:00:00");
}

TEST_F(FlowStoreTest, ListsNewestFirstAndSkipsWhatCannotBeRead) {
  // These files are written directly instead of through save_flow, so the updated times are
  // exactly the ones given and d has none.
  for (const char* flow : {R"({"id": "b", "updated": "2025-01-01T00:00:00"})", R"({"id": "a", "updated": "2025-01-01T00:00:00"})",
                           R"({"id": "c", "updated": "2025-02-01T00:00:00"})", R"({"id": "d"})"})
    write_json_file(store() / "flows" / (json_of(flow)["id"].get<std::string>() + ".json"), json_of(flow));
  // Three files that must not be listed: one that does not parse, one that parses but has no id,
  // and a temporary file whose content is valid but whose name does not end in .json.
  test::write_file(store() / "flows" / "broken.json", "{");
  test::write_file(store() / "flows" / "empty.json", "{}");
  test::write_file(store() / "flows" / ".e.json.1.tmp", R"({"id": "tmp"})");
  std::vector<std::string> ids;
  for (const auto& entry : list_flows()) ids.push_back(entry["id"]);
  // c has the latest time. a and b share a time and fall back to id order, although b was written
  // first, and d comes last because it has no time.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b", "d"}));
}

TEST_F(FlowStoreTest, SummarisesAFlowWithItsNewestRun) {
  // Steps counts the entries of activities whatever they are, so two empty objects and a number
  // give 3. Missing fields appear as null instead of being left out, and the fallback name is
  // "Untitled", not the "Untitled flow" that a save writes.
  const Json flow = json_of(R"({"id": "f", "activities": [{}, {}, 3], "schedule": {"enabled": true}})");
  EXPECT_EQ(summary(flow), json_of(R"({"id": "f", "name": "Untitled", "updated": null, "created": null, "steps": 3,
                                       "schedule": {"enabled": true}, "last_run": null})"));
  // Neither run has a started time, yet the one whose id carries the later date is chosen. Its
  // missing fields become null, and its flow_id is not copied into the summary.
  save_run(json_of(R"({"id": "20250101-000000-aaaa", "flow_id": "f", "status": "done"})"));
  save_run(json_of(R"({"id": "20250102-000000-aaaa", "flow_id": "f", "status": "failed", "error": "E", "trigger": "schedule"})"));
  EXPECT_EQ(summary(flow)["last_run"], json_of(R"({"id": "20250102-000000-aaaa", "status": "failed", "started": null,
                                                   "ms": null, "error": "E", "trigger": "schedule"})"));
}

TEST_F(FlowStoreTest, DeletesAFlowWithItsRunsButNotItsSecrets) {
  save_flow(json_of(R"({"id": "f", "activities": [{"operatorId": "s", "settings": {"token": "t"}}]})"));
  save_flow(json_of(R"({"id": "other"})"));
  save_run(json_of(R"({"id": "r1", "flow_id": "f"})"));
  // Both flows have a run called r1. Runs sit in a directory per flow, so removing those of f must
  // leave this one in place.
  save_run(json_of(R"({"id": "r1", "flow_id": "other"})"));
  // This id cleans to nothing and the call must then do nothing. A path built from an empty id
  // would point at the runs directory itself and take the runs of other flows with it.
  delete_flow("../");
  EXPECT_TRUE(get_flow("f"));
  EXPECT_TRUE(std::filesystem::exists(store() / "runs" / "other" / "r1.json"));
  delete_flow("f");
  EXPECT_FALSE(get_flow("f"));
  EXPECT_FALSE(std::filesystem::exists(store() / "runs" / "f"));
  EXPECT_TRUE(get_flow("other"));
  // Unlike delete_connection, deleting a flow leaves its stashed values in the secret store.
  EXPECT_EQ(get_secret("flow_f_s_token"), std::optional<std::string>("t"));
  // Deleting an unknown id must pass quietly, since an exception here would fail the test.
  delete_flow("never-saved");
}

}  // namespace
}  // namespace vt::dataprep
