#include "reviews/reviews_routes.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "common/crypto.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "reviews/channel_state.hpp"
#include "reviews/reviews_fixture.hpp"
#include "reviews/run_start.hpp"
#include "reviews/run_status.hpp"
#include "support/route_harness.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "workspace/settings.hpp"

namespace vt::reviews {
namespace {

using test::FakePlaces;

class ReviewsRoutes : public ReviewsTest {
 protected:
  void SetUp() override {
    ReviewsTest::SetUp();
    set_status(Json{{"running", false}});
  }
  void TearDown() override { ASSERT_TRUE(wait_for_launched_runs(std::chrono::seconds(30))); }

  test::RecordingResponder get(const std::string& target) {
    return remember(test::dispatch(test::make_request("GET", target, server::env().port)));
  }
  test::RecordingResponder post(const std::string& target, const std::string& body, bool with_token = true) {
    return remember(test::dispatch(test::make_request("POST", target, server::env().port,
                                                      with_token ? server::env().token : "", body)));
  }
  test::RecordingResponder remember(test::RecordingResponder r) {
    answers_ += r.body;
    return r;
  }
  Json state() { return get("/qvl/local/pipelines").json(); }
  std::string doc_id(const std::string& relative) {
    return "loc_" + crypto::sha1_hex((paths::real_path(my()) / relative).string()).substr(0, 16);
  }

  std::string answers_;  // every answer body of the test
};

TEST_F(ReviewsRoutes, TheStateHoldsEveryMemberInItsOrder) {
  const Json s = state();
  std::vector<std::string> members;
  for (const auto& [name, value] : s.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"pipelines", "runs", "status", "trades", "states", "key", "answers",
                                               "price_per_call", "google_free_month", "folder", "channel",
                                               "claude_key"}));
  ASSERT_EQ(s["pipelines"].size(), 1u);
  EXPECT_EQ(s["pipelines"][0]["id"], "local-business-reviews");
  EXPECT_EQ(s["pipelines"][0]["plan"]["need"], Json({"IL"}));
  EXPECT_EQ(s["pipelines"][0]["steps"], Json({"Pull reviews from Google", "Tag complaints", "Build reports"}));
  EXPECT_EQ(s["runs"], Json::array());
  EXPECT_EQ(s["status"], Json({{"running", false}}));
  EXPECT_EQ(s["trades"].size(), 31u);
  EXPECT_EQ(s["states"][0], Json({{"code", "AL"}, {"name", "Alabama"}, {"city", "Birmingham"}}));
  EXPECT_EQ(s["key"], Json({{"set", false}, {"tail", ""}}));
  EXPECT_EQ(s["answers"]["why-customers-leave"],
            Json({{"file", "Local business reviews/Ready answers/Why customers leave.md"}, {"id", ""}}));
  EXPECT_EQ(s["price_per_call"], 0.04);
  EXPECT_EQ(s["google_free_month"], 1000);
  EXPECT_EQ(s["folder"], "Local business reviews");
  EXPECT_EQ(s["channel"], Json::parse(R"({"running": false, "docs": [], "per_video": 0.0011475, "cap": 50})"));
  EXPECT_EQ(s["claude_key"], false);

  store_google_key(FakePlaces::kGoodKey);
  server::update_secrets([](Json& x) { x[server::kAnthropicKey] = "sk-ant-api03-abcdefghijklmnop"; });
  const Json after = state();
  EXPECT_EQ(after["key"], Json({{"set", true}, {"tail", "wxyz"}}));
  EXPECT_EQ(after["claude_key"], true);
  EXPECT_EQ(answers_.find(FakePlaces::kGoodKey), std::string::npos);
}

TEST_F(ReviewsRoutes, TheChannelAnalysisCanFillItsState) {
  set_channel_state_source([] { return Json{{"running", true}, {"step", "Analyzing videos"}}; });
  EXPECT_EQ(state()["channel"], Json({{"running", true}, {"step", "Analyzing videos"}}));
  set_channel_state_source(nullptr);
  EXPECT_EQ(state()["channel"], idle_channel_state());
}

TEST_F(ReviewsRoutes, SavingRefusesAnyBadMemberAndSavesNothing) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"trade": "Wizards"})", "Unknown trade."},
      {R"({"trade": 7})", "Unknown trade."},
      {R"({"states": ["XX", "il"]})", "Pick at least one state."},
      {R"({"states": "IL"})", "Pick at least one state."},
      {R"({"schedule": "daily"})", "Schedule is off, weekly or monthly."},
      {R"({"cap_month": "abc"})", "The cap is a number of calls."},
      {R"({"cap_month": true})", "The cap is a number of calls."},
      {R"({"trade": "Roofers", "cap_month": null})", "The cap is a number of calls."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = post("/qvl/local/pipelines/save", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json(), Json({{"error", c.error}}));
  }
  EXPECT_FALSE(fs::exists(home() / "config.json"));
  EXPECT_EQ(post("/qvl/local/pipelines/save", R"({"trade": "Roofers"})", false).json()["error"], "bad_token");
  EXPECT_FALSE(fs::exists(home() / "config.json"));
}

TEST_F(ReviewsRoutes, SavingChangesTheDefaultPipelineOnly) {
  auto r = post("/qvl/local/pipelines/save",
                R"({"trade": "Roofers", "states": ["TX", "XX", "TX", "IL"], "schedule": "weekly", "cap_month": 250000, "id": "other"})");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json expected = {{"id", "local-business-reviews"}, {"name", "Local business reviews"}, {"trade", "Roofers"},
                         {"states", {"TX", "IL"}}, {"schedule", "weekly"}, {"cap_month", 100000}, {"last_run", ""}};
  EXPECT_EQ(r.json(), Json({{"ok", true}, {"pipeline", expected}}));
  EXPECT_EQ(server::load_config()["pipelines"], Json::array({expected}));

  EXPECT_EQ(post("/qvl/local/pipelines/save", R"({"cap_month": 12.7})").json()["pipeline"]["cap_month"], 12);
  EXPECT_EQ(post("/qvl/local/pipelines/save", R"({"cap_month": " 40 "})").json()["pipeline"]["cap_month"], 40);
  EXPECT_EQ(post("/qvl/local/pipelines/save", R"({"cap_month": -5})").json()["pipeline"]["cap_month"], 0);
  // A body that is no JSON changes nothing.
  r = post("/qvl/local/pipelines/save", "{not json");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["pipeline"]["trade"], "Roofers");
  // A saved cap of 0 plans with the free 1000.
  EXPECT_EQ(state()["pipelines"][0]["plan"]["cap_month"], 1000);
}

TEST_F(ReviewsRoutes, StartingRefusesWhatCannotRun) {
  auto r = post("/qvl/local/pipelines/run", "{}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json(), Json({{"error", "Add your Google key first."}}));
  EXPECT_EQ(post("/qvl/local/pipelines/run", R"({"id": "nope"})").status, 404);
  EXPECT_EQ(post("/qvl/local/pipelines/run", R"({"id": "nope"})").json()["error"], "No such pipeline.");

  store_google_key(FakePlaces::kGoodKey);
  test::write_file(store().calls_file(), R"({"calls": 1000, "log": []})");
  r = post("/qvl/local/pipelines/run", "{}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"],
            "This run needs 1 Google calls and 1000 of your 1000 are used this month. Raise the cap or pick fewer states.");
  test::write_file(store().calls_file(), "{torn");
  r = post("/qvl/local/pipelines/run", "{}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], store().ledger_problem());
  EXPECT_TRUE(google_.searches().empty());
  EXPECT_EQ(state()["status"], Json({{"running", false}}));
}

TEST_F(ReviewsRoutes, ARunStartedFromThePageWritesItsReportsAndStampsTheLastRun) {
  store_google_key(FakePlaces::kGoodKey);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  google_.on_search([released](const test::FakeRequest&) { released.wait(); });
  google_.answer_query("plumbers in Chicago, Illinois",
                       FakePlaces::places({place("p1", "Ace", 4.0, "", {review(1, "They were rude.")})}));

  auto r = post("/qvl/local/pipelines/run", R"({"fresh": true})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["ok"], true);
  EXPECT_EQ(r.json()["plan"]["calls"], 1);
  // While it runs, the page sees it going and a second start is refused.
  const Json going = state()["status"];
  EXPECT_EQ(going["running"], true);
  EXPECT_EQ(going["total"], 1);
  r = post("/qvl/local/pipelines/run", "{}");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json(), Json({{"error", "A run is already going."}}));
  release.set_value();
  ASSERT_TRUE(wait_for_launched_runs(std::chrono::seconds(30)));

  const Json s = state();
  EXPECT_EQ(s["status"]["running"], false);
  EXPECT_EQ(s["status"]["last"]["status"], "done");
  ASSERT_EQ(s["runs"].size(), 1u);
  const Json& docs = s["runs"][0]["docs"];
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0], Json({{"path", "Local business reviews/Plumbers/Illinois/complaints-summary.md"},
                           {"id", doc_id("Local business reviews/Plumbers/Illinois/complaints-summary.md")}}));
  EXPECT_EQ(s["answers"]["top-complaints"]["id"], doc_id("Local business reviews/Ready answers/Top complaints.md"));
  EXPECT_EQ(s["pipelines"][0]["last_run"], "2025-03-14T09:30:00");
  EXPECT_EQ(server::load_config()["pipelines"][0]["last_run"], "2025-03-14T09:30:00");
  // A second run within the month reuses the pull: no call needed.
  EXPECT_EQ(s["pipelines"][0]["plan"]["calls"], 0);
  EXPECT_EQ(s["pipelines"][0]["plan"]["used_this_month"], 1);
}

TEST_F(ReviewsRoutes, TheGoogleKeyIsCheckedStoredOwnerOnlyAndAnsweredByItsTailOnly) {
  auto r = post("/qvl/local/google-key", R"({"key": "AIzaShort"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json(), Json({{"error", "That doesn't look like a Google key. Google API keys begin with AIza."}}));
  EXPECT_TRUE(google_.requests().empty());

  r = post("/qvl/local/google-key", R"({"key": "AIzaSyTHIS-IS-NOT-THE-KEY-0000"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "Google says this key isn't valid. Copy it again from Google Cloud, Credentials.");
  EXPECT_FALSE(fs::exists(home() / "secrets.json"));

  r = post("/qvl/local/google-key", std::string(R"({"key": "  )") + FakePlaces::kGoodKey + R"(\n"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), Json({{"ok", true}, {"tail", "wxyz"}}));
  EXPECT_EQ(server::secret_value(server::load_secrets(), server::kGoogleKey), FakePlaces::kGoodKey);
  struct stat st {};
  ASSERT_EQ(::stat((home() / "secrets.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  r = post("/qvl/local/google-key", R"({"key": ""})");
  EXPECT_EQ(r.json(), Json({{"ok", true}, {"removed", true}}));
  EXPECT_EQ(server::secret_value(server::load_secrets(), server::kGoogleKey), "");
  EXPECT_EQ(post("/qvl/local/google-key", R"({"key": "x"})", false).status, 403);
}

TEST_F(ReviewsRoutes, TheKeyIsInNoAnswerLogLineOrFileButTheSecrets) {
  const std::string key = FakePlaces::kGoodKey;
  testing::internal::CaptureStderr();
  post("/qvl/local/google-key", R"({"key": ")" + key + R"("})");
  google_.answer_query("plumbers in Houston, Texas", FakePlaces::error(403, "Key " + key + " is blocked"));
  google_.answer_query("plumbers in Chicago, Illinois", FakePlaces::places({place("p1", "Ace", 4.0, "", {})}));
  post("/qvl/local/pipelines/save", R"({"states": ["IL", "TX"]})");
  ASSERT_EQ(post("/qvl/local/pipelines/run", "{}").status, 200);
  ASSERT_TRUE(wait_for_launched_runs(std::chrono::seconds(30)));
  const Json s = state();
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(s["runs"][0]["errors"], Json({"Texas: Google answered 403: Key *** is blocked."}));
  EXPECT_EQ(answers_.find(key), std::string::npos);
  EXPECT_EQ(log.find(key), std::string::npos);
  for (const auto& [path, text] : all_files()) {
    if (path.filename() == "secrets.json") continue;
    EXPECT_EQ(text.find(key), std::string::npos) << path;
  }
  // And the key went to Google only in its header.
  for (const auto& request : google_.requests()) {
    EXPECT_EQ(request.header("X-Goog-Api-Key"), key);
    EXPECT_EQ(request.body.find(key), std::string::npos);
    EXPECT_EQ(request.target.find(key), std::string::npos);
  }
}

}  // namespace
}  // namespace vt::reviews
