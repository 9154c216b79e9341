// Daily tracking: the schedule route, and scheduler passes with an injected clock and stand-in
// views (no network), over the real settings file, stage and My folder.
#include "track/daily_tracking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"
#include "track/track_fixture.hpp"
#include "track/track_text.hpp"
#include "workspace/long_jobs.hpp"

namespace vt::track {
namespace {

namespace fs = std::filesystem;

constexpr double kDay = 86400;
constexpr double kNow = 1'700'000'000;

Json schedules() { return server::load_config()["track_schedules"]; }

Json entry_of(const std::string& url) {
  for (const Json& e : schedules())
    if (e["url"] == url) return e;
  return nullptr;
}

using ScheduleRoute = TrackFixture;

TEST_F(ScheduleRoute, NeedsASignInAndAWebAddress) {
  auto r = post("/qvl/local/track/schedule", Json{{"url", "https://a.example"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.json(), (Json{{"ok", false}, {"error", "signin"}}));
  sign_in();
  for (const char* url : {"ftp://a.example", "HTTPS://a.example", "a.example", "", "javascript:x"}) {
    SCOPED_TRACE(url);
    r = post("/qvl/local/track/schedule", Json{{"url", url}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json(), (Json{{"ok", false}, {"error", "Only websites can be pulled on a schedule."}}));
  }
  EXPECT_TRUE(schedules().is_null());
}

TEST_F(ScheduleRoute, RecordsOneEntryPerAddressDueADayLater) {
  sign_in();
  server::update_config([](Json& cfg) { cfg["theme"] = "dark"; });
  ASSERT_EQ(schedule_site(Json{{"url", "  https://a.example/blog  "}, {"folder", "Blog"}, {"seen", {"u1"}}}, kNow).status, 200);
  ASSERT_EQ(schedule_site(Json{{"url", "https://b.example"}}, kNow).status, 200);
  Json seen = Json::array();
  for (int i = 0; i < 2500; ++i) seen.push_back("https://a.example/" + std::to_string(i));
  seen[1] = 7;  // converted to text
  const auto r = post("/qvl/local/track/schedule",
                      Json{{"url", "https://a.example/blog"}, {"folder", "a/b"}, {"seen", seen}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), (Json{{"ok", true}}));

  const Json all = schedules();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["url"], "https://b.example");
  EXPECT_EQ(all[0]["folder"], "Collected");
  EXPECT_EQ(all[0]["next"], kNow + kDay);
  const Json& a = all[1];
  EXPECT_EQ(a["url"], "https://a.example/blog");
  EXPECT_EQ(a["folder"], "a b");
  ASSERT_EQ(a["seen"].size(), 2000u);
  EXPECT_EQ(a["seen"][1], "7");
  EXPECT_EQ(a["seen"][1999], "https://a.example/1999");
  EXPECT_GT(a["next"].get<double>(), kNow + kDay);  // a day after the real now
  EXPECT_FALSE(a.contains("last"));
  EXPECT_EQ(server::load_config()["theme"], "dark");
  // Cut to 500 characters.
  ASSERT_EQ(schedule_site(Json{{"url", "https://a.example/" + std::string(600, 'p')}}, kNow).status, 200);
  EXPECT_EQ(schedules()[2]["url"].get<std::string>().size(), 500u);
}

TEST_F(ScheduleRoute, TheScreenSeesEachEntryAndWhatItLastCollected) {
  auto r = test::dispatch(test::make_request("GET", "/qvl/local/track/schedules", kPort, kToken));
  EXPECT_EQ(r.json(), (Json{{"signed_in", false}, {"schedules", Json::array()}}));
  sign_in();
  server::update_config([](Json& cfg) {
    cfg["track_schedules"] = Json::array({
        {{"url", "https://a.example"}, {"folder", "A"}, {"seen", {"x", "y"}}, {"next", kNow}, {"last", kNow - 5}},
        {{"url", "https://b.example"}, {"folder", "B"}},
        {{"folder", "no address"}},
    });
  });
  r = test::dispatch(test::make_request("GET", "/qvl/local/track/schedules", kPort, kToken));
  EXPECT_EQ(r.json(), (Json{{"signed_in", true},
                            {"schedules", {{{"url", "https://a.example"}, {"folder", "A"}, {"next", kNow}, {"last", kNow - 5}, {"seen", 2}},
                                           {{"url", "https://b.example"}, {"folder", "B"}, {"next", 0}, {"last", nullptr}, {"seen", 0}}}}}));
}

// Stand-in views: a site's discovery lists its items; the preview stages them (the ones whose
// address ends "bad" refused) in a real preview stage, as the preview view does.
class SchedulerPass : public TrackFixture {
 protected:
  void SetUp() override {
    TrackFixture::SetUp();
    sign_in();
  }

  TrackViews views() {
    return {[this](const Json& body) -> ViewAnswer {
              const std::string url = field_text(body, "url");
              discovered.push_back(url);
              if (url == failing) throw std::runtime_error("the site broke");
              if (on_discover) on_discover(url);
              const auto it = sites.find(url);
              if (it == sites.end()) return {400, Json{{"ok", false}, {"error", "Not allowed"}}};
              Json items = Json::array();
              for (const std::string& u : it->second) items.push_back(Json{{"url", u}, {"title", u}, {"kind", "page"}});
              return {200, Json{{"ok", true}, {"items", items}}};
            },
            [this](const Json& body) -> ViewAnswer {
              previewed.push_back(body);
              if (refuse_previews) return {429, Json{{"ok", false}, {"error", "later"}}};
              Json staged = Json::array();
              Json shown = Json::array();
              for (const Json& item : body["items"]) {
                const std::string u = item["url"];
                const bool ok = !u.ends_with("bad");
                Json s = ok ? staged_page(u, "Item " + u.substr(u.rfind('/') + 1), "about " + u)
                            : Json{{"url", u}, {"ok", false}, {"error", "HTTP 500"}};
                staged.push_back(s);
                shown.push_back(Json{{"url", u}, {"ok", ok}});
              }
              return {200, Json{{"ok", true}, {"stage", write_preview_stage(staged)}, {"items", shown}}};
            }};
  }

  void add_entry(const Json& entry) {
    server::update_config([&](Json& cfg) { cfg["track_schedules"].push_back(entry); });
  }

  std::set<std::string> files_in(const std::string& folder) const {
    std::set<std::string> names;
    if (!fs::exists(my_folder() / folder)) return names;
    for (const auto& e : fs::directory_iterator(my_folder() / folder)) names.insert(e.path().filename().string());
    return names;
  }

  std::map<std::string, std::vector<std::string>> sites;
  std::string failing;
  bool refuse_previews = false;
  std::function<void(const std::string&)> on_discover;
  std::vector<std::string> discovered;
  std::vector<Json> previewed;
};

TEST_F(SchedulerPass, SavesNewItemsOnceAndNothingTheNextDay) {
  sites["https://a.example"] = {"https://a.example/1", "https://a.example/2", "https://a.example/bad",
                                "https://a.example/old"};
  add_entry(Json{{"url", "https://a.example"}, {"folder", "Site A"}, {"seen", {"https://a.example/old"}}});

  std::vector<std::string> jobs_during;
  on_discover = [&](const std::string&) { jobs_during = server::shared::running_long_jobs(); };
  EXPECT_TRUE(run_schedule_pass(views(), kNow));
  EXPECT_EQ(jobs_during, (std::vector<std::string>{"research tracking"}));  // an update waits for it
  EXPECT_TRUE(server::shared::running_long_jobs().empty());
  EXPECT_EQ(files_in("Site A"), (std::set<std::string>{"Item 1.md", "Item 2.md"}));
  EXPECT_EQ(test::read_file(my_folder() / "Site A" / "Item 1.md"),
            "# Item 1\n\n*Source: https://a.example/1*\n\nabout https://a.example/1");
  ASSERT_EQ(previewed.size(), 1u);
  EXPECT_EQ(previewed[0]["url"], "https://a.example");
  EXPECT_EQ(previewed[0]["items"].size(), 3u);  // the seen one is not asked for again
  Json entry = entry_of("https://a.example");
  EXPECT_EQ(entry["seen"], (Json{"https://a.example/old", "https://a.example/1", "https://a.example/2",
                                 "https://a.example/bad"}));
  EXPECT_EQ(entry["next"], kNow + kDay);
  EXPECT_EQ(entry["last"], kNow);

  // Not due yet: nothing runs.
  EXPECT_FALSE(run_schedule_pass(views(), kNow + kDay - 1));
  EXPECT_EQ(discovered.size(), 1u);

  // A day later the discovery finds only seen items: the entry moves on, nothing is saved.
  EXPECT_TRUE(run_schedule_pass(views(), kNow + kDay));
  EXPECT_EQ(discovered.size(), 2u);
  EXPECT_EQ(previewed.size(), 1u);
  EXPECT_EQ(files_in("Site A").size(), 2u);
  entry = entry_of("https://a.example");
  EXPECT_EQ(entry["next"], kNow + 2 * kDay);
  EXPECT_EQ(entry["last"], kNow);
  EXPECT_EQ(entry["seen"].size(), 4u);
}

TEST_F(SchedulerPass, AFailingEntryKeepsTheOthersProgress) {
  sites["https://a.example"] = {"https://a.example/1"};
  sites["https://c.example"] = {"https://c.example/1"};
  failing = "https://b.example";
  add_entry(Json{{"url", "https://a.example"}, {"folder", "A"}, {"seen", Json::array()}, {"next", 0}});
  add_entry(Json{{"url", "https://b.example"}, {"folder", "B"}, {"seen", {"https://b.example/0"}}});
  add_entry(Json{{"url", "https://c.example"}, {"folder", "C"}, {"seen", Json::array()}, {"next", kNow - 5}});
  add_entry(Json{{"url", "https://refused.example"}, {"folder", "R"}, {"seen", Json::array()}});

  testing::internal::CaptureStderr();
  EXPECT_TRUE(run_schedule_pass(views(), kNow));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[track] schedule: the site broke"), std::string::npos) << log;

  EXPECT_EQ(discovered, (std::vector<std::string>{"https://a.example", "https://b.example",
                                                  "https://c.example", "https://refused.example"}));
  EXPECT_EQ(files_in("A").size(), 1u);
  EXPECT_EQ(files_in("C").size(), 1u);
  EXPECT_EQ(entry_of("https://a.example")["seen"], (Json{"https://a.example/1"}));
  EXPECT_EQ(entry_of("https://c.example")["seen"], (Json{"https://c.example/1"}));
  const Json b = entry_of("https://b.example");
  EXPECT_EQ(b["seen"], (Json{"https://b.example/0"}));
  EXPECT_EQ(b["next"], kNow + kDay);
  EXPECT_FALSE(b.contains("last"));
  const Json refused = entry_of("https://refused.example");  // discovery refused: only moves on
  EXPECT_EQ(refused["next"], kNow + kDay);
  EXPECT_TRUE(refused["seen"].empty());
  EXPECT_FALSE(refused.contains("last"));

  // Every entry ran today: a second pass the same day does nothing.
  EXPECT_FALSE(run_schedule_pass(views(), kNow + 60));
  EXPECT_EQ(files_in("A").size(), 1u);
}

TEST_F(SchedulerPass, ARefusedPreviewSavesNothingButTheItemsCountAsSeen) {
  sites["https://a.example"] = {"https://a.example/1", "https://a.example/2"};
  refuse_previews = true;
  add_entry(Json{{"url", "https://a.example"}, {"folder", "A"}, {"seen", Json::array()}});
  EXPECT_TRUE(run_schedule_pass(views(), kNow));
  EXPECT_TRUE(files_in("A").empty());
  EXPECT_EQ(entry_of("https://a.example")["seen"].size(), 2u);
  EXPECT_EQ(entry_of("https://a.example")["last"], kNow);
}

TEST_F(SchedulerPass, KeepsTheLast2000SeenAndAtMost50NewItemsAPass) {
  Json seen = Json::array();
  for (int i = 0; i < 1990; ++i) seen.push_back("https://a.example/old" + std::to_string(i));
  std::vector<std::string> listed;
  for (int i = 0; i < 60; ++i) listed.push_back("https://a.example/new" + std::to_string(i));
  sites["https://a.example"] = listed;
  add_entry(Json{{"url", "https://a.example"}, {"folder", "A"}, {"seen", seen}});
  EXPECT_TRUE(run_schedule_pass(views(), kNow));
  EXPECT_EQ(previewed.at(0)["items"].size(), 50u);
  const Json after = entry_of("https://a.example")["seen"];
  ASSERT_EQ(after.size(), 2000u);
  EXPECT_EQ(after[0], "https://a.example/old40");
  EXPECT_EQ(after[1999], "https://a.example/new49");
  EXPECT_EQ(files_in("A").size(), 50u);
}

TEST_F(SchedulerPass, WritesBackIntoTheSettingsAsTheyAreAfterThePass) {
  sites["https://a.example"] = {"https://a.example/1"};
  add_entry(Json{{"url", "https://a.example"}, {"folder", "A"}, {"seen", Json::array()}});
  add_entry(Json{{"url", "https://z.example"}, {"folder", "Z"}, {"next", kNow + 100}});
  on_discover = [](const std::string&) {
    // The user schedules another site and changes a setting while the pass runs.
    schedule_site(Json{{"url", "https://new.example"}}, kNow);
    server::update_config([](Json& cfg) { cfg["theme"] = "light"; });
  };
  EXPECT_TRUE(run_schedule_pass(views(), kNow));
  const Json all = schedules();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(entry_of("https://a.example")["seen"], (Json{"https://a.example/1"}));
  EXPECT_EQ(entry_of("https://z.example")["next"], kNow + 100);
  EXPECT_EQ(entry_of("https://new.example")["next"], kNow + kDay);
  EXPECT_EQ(server::load_config()["theme"], "light");
}

TEST_F(SchedulerPass, IsSkippedWithoutASignIn) {
  server::update_secrets([](Json& s) { s[server::kAccountKey] = ""; });
  add_entry(Json{{"url", "https://a.example"}, {"folder", "A"}});
  EXPECT_FALSE(run_schedule_pass(views(), kNow));
  EXPECT_TRUE(discovered.empty());
  EXPECT_FALSE(entry_of("https://a.example").contains("next"));
}

TEST_F(SchedulerPass, TheThreadRunsItsFirstPassAfterTheGivenDelay) {
  add_entry(Json{{"url", "https://a.example"}, {"folder", "A"}});
  auto asked = std::make_shared<std::atomic<int>>(0);
  TrackViews counting{[asked](const Json&) {
                        ++*asked;
                        return ViewAnswer{400, Json::object()};
                      },
                      [](const Json&) { return ViewAnswer{500, Json::object()}; }};
  start_scheduler(counting, {std::chrono::milliseconds(100), std::chrono::hours(1)});
  for (int i = 0; i < 100 && entry_of("https://a.example")["next"].is_null(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(asked->load(), 1);
  EXPECT_TRUE(entry_of("https://a.example")["next"].is_number());
}

}  // namespace
}  // namespace vt::track
