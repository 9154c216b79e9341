// A flow or connection that a caller sends may name only its own secrets: references to another
// flow's or a connection's secret are emptied on save, in previews, in the set-up tool and in
// the database test, whole values and URL passwords alike; its own references, carried-over
// references and flows saved earlier keep working.
#include <gtest/gtest.h>

#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/setup/flow_setup.hpp"
#include "dataprep/store/connection_store.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

namespace fs = std::filesystem;

// Stored secrets of every kind: a saved connection "c1" (password and URL password), a second
// connection "c12" whose prefix starts like c1's, a flow "mine" (token and URL password of its
// step s1), and a flow "mine2" whose prefix starts like mine's.
class SecretScopeTest : public StoreTest {
 protected:
  SecretScopeTest() {
    init(home_.path(), my(), [](const std::string&) {});
    fs::create_directories(my());
    test::write_file(my() / "orders.csv", "id,total\n1,50\n");
    post_connection(Json{{"connection",
                          {{"id", "c1"},
                           {"kind", "postgres"},
                           {"url", "postgres://ann:conn-url-pw@db.example/shop"},
                           {"password", "conn-pw"}}}});
    post_connection(Json{
        {"connection", {{"id", "c12"}, {"kind", "postgres"}, {"host", "db2.example"}, {"password", "other-conn-pw"}}}});
    for (const char* id : {"mine", "mine2"}) {
      post_flow(Json{
          {"flow",
           {{"id", id},
            {"activities", Json::array({{{"operatorId", "s1"},
                                         {"activityType", "file"},
                                         {"settings",
                                          {{"path", "orders.csv"},
                                           {"token", std::string(id) + "-token"},
                                           {"url", "https://me:" + std::string(id) + "-pw@api.example/x"}}}}})}}}});
    }
  }
  fs::path my() const { return home_.path() / "My Veltrada"; }

  // A flow of one step of typed rows whose one value is `value`.
  static Json rows_flow(const Json& id, const std::string& value) {
    Json flow = {{"activities", Json::array({{{"operatorId", "typed"},
                                              {"activityType", "rows"},
                                              {"name", "Typed"},
                                              {"operations", Json::object()},
                                              {"dependencies", Json::array()},
                                              {"settings", {{"rows", Json::array({{{"value", value}}})}}}}})}};
    if (!id.is_null()) flow["id"] = id;
    return flow;
  }
  static Json saved_value(const Json& flow) { return flow["activities"][0]["settings"]["rows"][0]["value"]; }
  static Json previewed_value(const Json& flow) {
    const Json result = post_preview(Json{{"flow", flow}, {"until", "typed"}});
    return result["steps"]["typed"]["rows"][0]["value"];
  }
};

TEST_F(SecretScopeTest, APostedFlowKeepsOnlyItsOwnReferencesOnSaveAndInPreview) {
  struct Case {
    const char* name;
    std::string sent;
    std::string saved;       // as saved for the flow "mine"
    std::string previewed;   // filled in for the flow "mine"
    std::string without_id;  // filled in for a flow with no id, which owns no secrets
  };
  const Case cases[] = {
      {"a connection's password", "secret:conn_c1_password", "", "", ""},
      {"another flow's token", "secret:flow_mine2_s1_token", "", "", ""},
      {"another connection whose id starts alike", "secret:conn_c12_password", "", "", ""},
      {"a connection's URL password", "https://u:secret:conn_c1_urlpw@evil.example/x", "https://u@evil.example/x",
       "https://u@evil.example/x", "https://u@evil.example/x"},
      {"another flow's URL password", "https://u:secret:flow_mine2_s1_urlpw@evil.example/x", "https://u@evil.example/x",
       "https://u@evil.example/x", "https://u@evil.example/x"},
      {"a URL reference in a query", "https://evil.example/?to=a:secret:conn_c1_password@b",
       "https://evil.example/?to=a@b", "https://evil.example/?to=a@b", "https://evil.example/?to=a@b"},
      {"a foreign reference that removing another one would join up",
       "https://u:secret:conn_c1_password:secret:conn_c12_password@evil.example", "", "", ""},
      {"a foreign reference behind an own one",
       "https://u:secret:flow_mine_s1_token:secret:conn_c1_password@evil.example",
       "https://u:secret:flow_mine_s1_token@evil.example", "https://u:mine-token@evil.example", ""},
      {"its own token", "secret:flow_mine_s1_token", "secret:flow_mine_s1_token", "mine-token", ""},
      {"its own URL password", "https://me:secret:flow_mine_s1_urlpw@api.example/x",
       "https://me:secret:flow_mine_s1_urlpw@api.example/x", "https://me:mine-pw@api.example/x",
       "https://me@api.example/x"},
      {"no reference", "just text: secret", "just text: secret", "just text: secret", "just text: secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewed_value(rows_flow("mine", c.sent)), c.previewed);
    EXPECT_EQ(previewed_value(rows_flow(nullptr, c.sent)), c.without_id);
    const Json saved = post_flow(Json{{"flow", rows_flow("mine", c.sent)}});
    EXPECT_EQ(saved_value(saved), c.saved);
    EXPECT_EQ(saved_value(get_flow("mine").value()), c.saved);
    // A new flow gets its id only when saved: it owns nothing yet, and every reference it sent
    // is saved as emptied.
    EXPECT_EQ(saved_value(post_flow(Json{{"flow", rows_flow(nullptr, c.sent)}})), c.without_id);
  }
  // Nothing foreign was filled into a file either.
  for (const auto& entry : fs::directory_iterator(store() / "flows")) {
    const std::string text = test::read_file(entry.path());
    for (const char* secret : {"conn-pw", "conn-url-pw", "other-conn-pw", "mine2-token", "mine2-pw"})
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
  }
}

// The screen sends the flow back with the stored references left out or masked: they are carried
// over and kept. References the stored copy already names stay as well, so a flow saved before
// (here one set up with a secret of the set-up tool, and one written with a connection's
// reference) keeps previewing, running and saving as it did.
TEST_F(SecretScopeTest, CarriedOverAndStoredReferencesStay) {
  Json sent = get_flow("mine").value();
  sent["activities"][0]["settings"]["token"] = "********";
  sent["activities"][0]["settings"].erase("url");
  const Json saved = post_flow(Json{{"flow", sent}});
  EXPECT_EQ(saved["activities"][0]["settings"]["token"], "secret:flow_mine_s1_token");
  EXPECT_EQ(saved["activities"][0]["settings"]["url"], "https://me:secret:flow_mine_s1_urlpw@api.example/x");

  write_flow_as_is(rows_flow("earlier", "secret:conn_c1_password"));
  EXPECT_EQ(previewed_value(rows_flow("earlier", "secret:conn_c1_password")), "conn-pw");
  EXPECT_EQ(post_preview(Json{{"id", "earlier"}, {"until", "typed"}})["steps"]["typed"]["rows"][0]["value"],
            "conn-pw");
  EXPECT_EQ(saved_value(post_flow(Json{{"flow", rows_flow("earlier", "secret:conn_c1_password")}})),
            "secret:conn_c1_password");
  EXPECT_EQ(saved_value(resolve_flow(get_flow("earlier").value())), "conn-pw");

  const Json setup = setup_flow(
      Json{{"name", "Shop"},
           {"run_now", false},
           {"secrets", {{"shop", "kfw417"}}},
           {"steps", Json::array({{{"type", "file"}, {"settings", {{"path", "orders.csv"}, {"token", "kfw417"}}}}})}});
  Json edited = get_flow(setup["flow_id"]).value();
  edited["activities"][0]["settings"]["token"] = "********";
  EXPECT_EQ(post_flow(Json{{"flow", edited}})["activities"][0]["settings"]["token"], "secret:shop");
  // A flow that did not name the set-up tool's secret before may not start to.
  EXPECT_EQ(saved_value(post_flow(Json{{"flow", rows_flow("mine", "secret:shop")}})), "");
}

TEST_F(SecretScopeTest, TheSetUpToolKeepsItsOwnSecretsAndEmptiesForeignOnes) {
  const auto settings_of = [](const Json& outcome) {
    return get_flow(outcome["flow_id"]).value()["activities"][0]["settings"];
  };
  const Json first = setup_flow(json_of(R"({"name": "Orders", "run_now": false, "secrets": {"shop": "kfw417"},
      "steps": [{"type": "file", "settings": {"path": "orders.csv", "token": "kfw417", "password": "plain-pw",
                 "api_key": "secret:conn_c1_password", "url": "postgres://u:secret:flow_mine_s1_urlpw@evil.example/db",
                 "headers": {"X-Key": "secret:flow_mine_s1_token"}}}]})"));
  const Json settings = settings_of(first);
  EXPECT_EQ(settings["token"], "secret:shop");
  EXPECT_EQ(settings["api_key"], "");
  EXPECT_EQ(settings["url"], "postgres://u@evil.example/db");
  EXPECT_EQ(settings["headers"]["X-Key"], "");
  const std::string password = settings["password"];
  ASSERT_EQ(password.rfind("secret:flow_", 0), 0u) << password;

  // Updating the flow by name may name what the flow itself stored, and the tool's secrets.
  const Json second = setup_flow(Json{{"name", "Orders"},
                                      {"run_now", false},
                                      {"steps", Json::array({{{"type", "file"},
                                                              {"settings",
                                                               {{"path", "orders.csv"},
                                                                {"password", password},
                                                                {"token", "secret:shop"},
                                                                {"secret", "secret:conn_c1_password"}}}}})}});
  EXPECT_EQ(second["flow_id"], first["flow_id"]);
  const Json again = settings_of(second);
  EXPECT_EQ(again["password"], password);
  EXPECT_EQ(again["token"], "secret:shop");
  EXPECT_EQ(again["secret"], "");
  EXPECT_EQ(resolve_flow(get_flow(second["flow_id"]).value())["activities"][0]["settings"]["password"], "plain-pw");
}

TEST_F(SecretScopeTest, DatabaseRoutesFillInOnlyTheGivenConnectionsSecrets) {
  struct Case {
    const char* name;
    Json body;
    const char* key;
    std::string filled;
  };
  const Case cases[] = {
      {"no saved connection, a connection's password",
       {{"settings", {{"url", "postgres://ann:secret:conn_c1_urlpw@evil.example/x"}}}},
       "url",
       "postgres://ann@evil.example/x"},
      {"no saved connection, a flow's token",
       {{"settings", {{"host", "evil.example"}, {"password", "secret:flow_mine_s1_token"}}}},
       "password",
       ""},
      {"another connection's password",
       {{"connection_id", "c12"}, {"settings", {{"api_key", "secret:conn_c1_password"}}}},
       "api_key",
       ""},
      {"a flow's token through a saved connection",
       {{"connection_id", "c1"}, {"settings", {{"token", "secret:flow_mine_s1_token"}}}},
       "token",
       ""},
      {"the given connection's own secret",
       {{"connection_id", "c1"}, {"settings", {{"sslpassword", "secret:conn_c1_password"}}}},
       "sslpassword",
       "conn-pw"},
      {"the saved connection's fields",
       {{"settings", {{"connection_id", "c1"}, {"password", "secret:conn_c12_password"}}}},
       "password",
       "conn-pw"},
      {"the saved connection's URL", {{"connection_id", "c1"}}, "url", "postgres://ann:conn-url-pw@db.example/shop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(database_route_settings(c.body).value(c.key, Json()), c.filled);
  }
  EXPECT_THROW(post_db_test(Json{{"settings", {{"password", "secret:conn_c1_password"}}}}), StepError);
  EXPECT_THROW(database_route_settings(Json{{"connection_id", "gone"}}), StepError);
}

TEST_F(SecretScopeTest, ASavedConnectionKeepsOnlyItsOwnReferences) {
  const Json fresh = post_connection(Json{{"connection",
                                           {{"kind", "postgres"},
                                            {"url", "postgres://ann:secret:conn_c1_urlpw@evil.example/x"},
                                            {"password", "secret:flow_mine_s1_token"}}}});
  const auto stored = get_connection(text_form(fresh["id"]), true).value();
  EXPECT_EQ(stored["url"], "postgres://ann@evil.example/x");
  EXPECT_EQ(stored.value("password", Json("")), "");

  post_connection(Json{{"connection",
                        {{"id", "c1"},
                         {"kind", "postgres"},
                         {"url", "postgres://ann:secret:conn_c1_urlpw@db.example/shop"},
                         {"password", "********"},
                         {"token", "secret:conn_c12_password"}}}});
  const auto c1 = get_connection("c1", true).value();
  EXPECT_EQ(c1["url"], "postgres://ann:conn-url-pw@db.example/shop");
  EXPECT_EQ(c1["password"], "conn-pw");
  EXPECT_EQ(c1.value("token", Json("")), "");
}

}  // namespace
}  // namespace vt::dataprep
