#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "channel/channel_run.hpp"
#include "channel/route_list.hpp"
#include "channel/safe_name.hpp"
#include "common/json_io.hpp"
#include "support/fake_http_server.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/account_secrets.hpp"

namespace vt::channel {
namespace {
namespace fs = std::filesystem;
using test::FakeReply;

constexpr const char* kClaudeKey = "sk-ant-test-claude-key-0001";
constexpr const char* kAccountKey = "acct-secret-key-0002";

Json result_for(const std::string& link, int i) {
  Json beats = Json::array({{{"t", 0.0}, {"type", "curiosity"}, {"what", "asks"}, {"text", "Why?"}},
                            {{"t", 12}, {"type", "proof"}, {"what", "shows"}, {"text", "Look, \"here\""}},
                            {{"t", 3.25}, {"type", "payoff"}, {"what", "answers"}, {"text", "Because"}}});
  return {{"url", link},
          {"title", i < 2 ? "Same title!" : "Video " + std::to_string(i)},
          {"id", "v" + std::to_string(i)},
          {"dur", 20.0},
          {"views", 1000 * (i + 1)},
          {"upload_date", "2024030" + std::to_string(i + 1)},
          {"frames", {{"dur", 20.0}, {"first", "data:image/jpeg;base64,QUJD"}}},
          {"beats", beats}};
}

// A reader of `count` videos at a channel link; the video whose link ends in "/bad" fails.
VideoReader fake_reader(int count, std::function<void()> while_listing = [] {}) {
  VideoReader r;
  r.is_channel = [](const std::string& link) { return link.find("/@") != std::string::npos; };
  r.list_videos = [count, while_listing](const std::string&) {
    while_listing();
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) links.push_back("https://www.youtube.com/shorts/v" + std::to_string(i));
    if (count > 1) links[1] = "https://www.youtube.com/shorts/bad";
    return std::pair{links, std::string("Cook's \"Kitchen\"")};
  };
  auto read = [](const std::string& link) -> Json {
    if (link.ends_with("/bad")) throw std::runtime_error("no speech");
    return result_for(link, std::stoi(link.substr(link.rfind('v') + 1)));
  };
  r.read = read;
  r.one = [read](const std::string& link, const std::string& key, TokenCounts& tokens) {
    if (key != kClaudeKey) throw std::runtime_error("wrong key");
    tokens.input += 5000;
    tokens.output += 1000;
    return read(link);
  };
  return r;
}

class ChannelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VT_REMOTE", vendor.base_url().c_str(), 1);
    ::setenv("VT_REFERENCE_BASE", vendor.base_url().c_str(), 1);
    test::install_test_environment(home.path());
    install_channel_state();
    server::save_secrets({{server::kAnthropicKey, kClaudeKey}, {server::kAccountKey, kAccountKey}});
    vendor.on("GET", "/qvl/public/research/creator-reference.json", FakeReply::json(R"({"n": 100, "creators": 4})"));
    set_video_reader(fake_reader(5));
    set_comparison_builder([](const std::string& name, const Json&, const Json& reference) {
      if (!reference.contains("creators")) throw std::runtime_error("The creator reference lacks creators.");
      return std::vector<std::pair<std::string, std::string>>{
          {name + " - compared with other creators.html", "<p>compared</p>"}};
    });
  }
  void TearDown() override {
    wait_for_run(std::chrono::seconds(10));
    set_comparison_builder(nullptr);
  }

  test::RecordingResponder start(const std::string& body, const std::string& token = "test-token") {
    return test::dispatch(test::make_request("POST", "/qvl/local/channel/run", 9720, token, body));
  }

  // The state once the run has ended.
  Json finished() {
    EXPECT_TRUE(wait_for_run(std::chrono::seconds(10)));
    return ch_state();
  }

  fs::path channel_folder(const std::string& name) { return home.path() / "My Veltrada" / kAnalysesFolder / name; }

  test::FakeHttpServer vendor;
  test::TempDir home{"vt-channel-run"};
};

TEST_F(ChannelRun, OwnModeWritesEveryFileAndReportsItsProgress) {
  auto answer = start(R"({"url": "  https://www.youtube.com/@cook  "})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json(), Json({{"ok", true}}));
  Json state = finished();

  EXPECT_EQ(state["step"], "Done");
  EXPECT_EQ(state["ok"], true);
  EXPECT_EQ(state["running"], false);
  EXPECT_EQ(state["done"], 5);
  EXPECT_EQ(state["total"], 5);
  EXPECT_EQ(state["msg"], "4 videos analyzed");
  EXPECT_EQ(state["url"], "https://www.youtube.com/@cook");
  EXPECT_EQ(state["errors"], Json::array({"https://www.youtube.com/shorts/bad: no speech"}));
  // 25,000 input and 5,000 output tokens: the failed video's labelling is paid for too.
  EXPECT_DOUBLE_EQ(state["cost"].get<double>(), 0.005);
  EXPECT_DOUBLE_EQ(state["per_video"].get<double>(), 0.0011475);
  EXPECT_EQ(state["cap"], 50);
  EXPECT_FALSE(state.contains("files"));

  // The channel folder is the cleaned listing name.
  const fs::path folder = channel_folder("Cooks Kitchen");
  for (const char* file : {"Cooks Kitchen - compared with other creators.html",
                           "Cooks Kitchen - what works in these videos.html",
                           "Cooks Kitchen - all videos.csv", ".first-frames.json",
                           "Same title - beats.csv", "Video 2 - beats.csv", "Video 3 - beats.csv",
                           "Video 4 - beats.csv"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  EXPECT_TRUE(fs::exists(folder.parent_path() / kRollupFile));
  EXPECT_EQ(test::read_file(folder / "Same title - beats.csv"),
            "seconds,type,what,text\r\n0.0,curiosity,asks,Why?\r\n12,proof,shows,\"Look, "
            "\"\"here\"\"\"\r\n3.25,payoff,answers,Because\r\n");
  auto frames = json_io::parse(test::read_file(folder / ".first-frames.json"));
  ASSERT_TRUE(frames);
  EXPECT_EQ((*frames)["https://www.youtube.com/shorts/v0"], "data:image/jpeg;base64,QUJD");

  // The written pages, with the ids the document list gives them.
  std::vector<std::string> names;
  for (const Json& doc : state["docs"]) {
    names.push_back(doc["name"]);
    EXPECT_TRUE(doc["id"].get<std::string>().starts_with("loc_"));
    EXPECT_EQ(doc["id"].get<std::string>().size(), 20u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Cooks Kitchen - compared with other creators.html",
                                             "Cooks Kitchen - what works in these videos.html",
                                             kRollupFile}));
  // The reviews state carries the same record under `channel`.
  auto pipelines = test::dispatch(test::make_request("GET", "/qvl/local/pipelines", 9720));
  ASSERT_EQ(pipelines.status, 200);
  EXPECT_EQ(pipelines.json()["channel"]["msg"], "4 videos analyzed");
  EXPECT_EQ(test::read_file(folder.parent_path() / kRollupFile).find("Cooks Kitchen (4 videos)") != std::string::npos, true);
}

TEST_F(ChannelRun, AFailingReferenceIsRecordedAndTheChannelsOwnFilesAreStillWritten) {
  struct Case {
    FakeReply reply;
    const char* error;
  } cases[] = {
      {FakeReply::json(R"({"error": "down"})", 503), "The creator reference could not be fetched (HTTP 503)."},
      {FakeReply::json(R"({"n": 100})"), "The creator reference lacks creators."},
      {FakeReply::typed(200, "not json", "text/plain"), "The creator reference is not a JSON object."},
  };
  for (auto& c : cases) {
    vendor.on("GET", "/qvl/public/research/creator-reference.json", c.reply);
    ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook"})").status, 200);
    Json state = finished();
    EXPECT_EQ(state["step"], "Done") << c.error;
    EXPECT_EQ(state["errors"], Json::array({"https://www.youtube.com/shorts/bad: no speech", c.error}));
    const fs::path folder = channel_folder("Cooks Kitchen");
    EXPECT_TRUE(fs::exists(folder / "Cooks Kitchen - all videos.csv"));
    EXPECT_TRUE(fs::exists(folder / "Video 4 - beats.csv"));
    EXPECT_TRUE(fs::exists(folder.parent_path() / kRollupFile));
    EXPECT_EQ(state["docs"].size(), 2u) << state.dump();
    fs::remove_all(folder.parent_path());
  }
}

TEST_F(ChannelRun, FewerThanThreeResultsFetchNoReference) {
  set_video_reader(fake_reader(3));  // one of the three fails
  ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook"})").status, 200);
  Json state = finished();
  EXPECT_EQ(state["step"], "Done");
  EXPECT_EQ(vendor.count("/qvl/public/research/creator-reference.json"), 0u);
  EXPECT_TRUE(fs::exists(channel_folder("Cooks Kitchen") / "Cooks Kitchen - all videos.csv"));
  EXPECT_FALSE(fs::exists(channel_folder("Cooks Kitchen") / "Cooks Kitchen - what works in these videos.html"));
}

TEST_F(ChannelRun, ChecksTheRequestInOrder) {
  struct Case {
    std::string body;
    std::string token;
    int status;
    std::string error;
  } cases[] = {
      {R"({"url": "https://www.youtube.com/@cook"})", "", 403, "bad_token"},
      {R"({"url": "https://vimeo.com/@cook"})", "test-token", 400,
       "Paste a YouTube channel, Instagram profile or TikTok link, or one video link."},
      {R"({"url": "ftp://www.youtube.com/@cook"})", "test-token", 400,
       "Paste a YouTube channel, Instagram profile or TikTok link, or one video link."},
      {R"({"url": "https://www.youtube.com/@a b"})", "test-token", 400,
       "Paste a YouTube channel, Instagram profile or TikTok link, or one video link."},
      {R"({"url": "https://www.youtube.com.evil.example/x"})", "test-token", 400,
       "Paste a YouTube channel, Instagram profile or TikTok link, or one video link."},
      {"not json", "test-token", 400,
       "Paste a YouTube channel, Instagram profile or TikTok link, or one video link."},
  };
  for (const auto& c : cases) {
    auto answer = start(c.body, c.token);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.json()["error"], c.error) << c.body;
  }
  server::save_secrets({{server::kAnthropicKey, kClaudeKey}});
  auto plan = start(R"({"url": "https://m.tiktok.com/@cook", "mode": "plan"})");
  EXPECT_EQ(plan.status, 400);
  EXPECT_EQ(plan.json()["error"], "Sign in to Veltrada first, so the reports can go to your workspace.");
  server::save_secrets({{server::kAccountKey, kAccountKey}});
  auto own = start(R"({"url": "https://youtu.be/abc", "mode": "Plan"})");
  EXPECT_EQ(own.status, 400);
  EXPECT_EQ(own.json()["error"], "Add your Claude key first, or choose \xE2\x80\x9CUse my Veltrada plan\xE2\x80\x9D.");
}

TEST_F(ChannelRun, RefusesASecondRunWhileOneRuns) {
  std::atomic<bool> release{false};
  set_video_reader(fake_reader(4, [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook"})").status, 200);
  auto second = start(R"({"url": "https://www.youtube.com/@other"})");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.json()["error"], "An analysis is already running.");
  EXPECT_EQ(ch_state()["running"], true);
  release = true;
  EXPECT_EQ(finished()["step"], "Done");
  // Once it has ended the next one starts.
  EXPECT_EQ(start(R"({"url": "https://www.youtube.com/@cook"})").status, 200);
}

TEST_F(ChannelRun, TwoStartsAtOnceStartOneRun) {
  std::atomic<bool> release{false};
  set_video_reader(fake_reader(4, [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  int statuses[2] = {0, 0};
  std::thread a([&] { statuses[0] = start(R"({"url": "https://www.youtube.com/@cook"})").status; });
  std::thread b([&] { statuses[1] = start(R"({"url": "https://www.youtube.com/@cook"})").status; });
  a.join();
  b.join();
  release = true;
  EXPECT_EQ(std::min(statuses[0], statuses[1]), 200);
  EXPECT_EQ(std::max(statuses[0], statuses[1]), 409);
  finished();
}

TEST_F(ChannelRun, ListingLimitsAndEmptyListings) {
  set_video_reader(fake_reader(60));
  ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook"})").status, 200);
  EXPECT_EQ(finished()["total"], 50);

  set_video_reader(fake_reader(0));
  ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@empty"})").status, 200);
  Json state = finished();
  EXPECT_EQ(state["step"], "Failed");
  EXPECT_EQ(state["ok"], false);
  EXPECT_EQ(state["errors"], Json::array({"No videos found at that link. For Instagram, sign in to "
                                          "Instagram in Microsoft Edge first."}));
}

TEST_F(ChannelRun, SingleVideoLinksNameTheirFolder) {
  struct Case {
    std::string link;
    std::string folder;
  } cases[] = {
      {"https://www.tiktok.com/@chef.ann/video/123", "chef.ann"},
      {"https://www.instagram.com/reel/XYZ/", "reel"},
      {"https://www.youtube.com/shorts/v3", "Video 3"},
  };
  VideoReader one = fake_reader(1);
  one.is_channel = [](const std::string&) { return false; };
  one.one = [](const std::string&, const std::string&, TokenCounts&) {
    return result_for("https://www.youtube.com/shorts/v3", 3);
  };
  set_video_reader(one);
  for (const auto& c : cases) {
    ASSERT_EQ(start(Json({{"url", c.link}}).dump()).status, 200);
    EXPECT_EQ(finished()["step"], "Done");
    EXPECT_TRUE(fs::exists(channel_folder(c.folder) / (c.folder + " - all videos.csv"))) << c.link;
  }
}

TEST_F(ChannelRun, EveryVideoFailingFailsTheRunWithEachError) {
  VideoReader failing = fake_reader(3);
  failing.one = [](const std::string&, const std::string&, TokenCounts&) -> Json {
    throw std::runtime_error(std::string(200, 'x'));
  };
  set_video_reader(failing);
  ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook"})").status, 200);
  Json state = finished();
  EXPECT_EQ(state["step"], "Failed");
  ASSERT_EQ(state["errors"].size(), 4u);
  EXPECT_EQ(state["errors"][0], "https://www.youtube.com/shorts/v0: " + std::string(120, 'x'));
  EXPECT_EQ(state["errors"][3], "None of the videos had speech to analyze.");
}

TEST_F(ChannelRun, PlanModeHandsTheVideosOverWithTheAccountKey) {
  vendor.on("POST", "/qvl/public/research/analyze/ingest", FakeReply::json(R"({"ok": true, "job": "job-7"})"));
  ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook", "mode": "plan"})").status, 200);
  Json state = finished();
  EXPECT_EQ(state["step"], "Done");
  EXPECT_EQ(state["remote_job"], "job-7");
  EXPECT_EQ(state["msg"], "4 videos sent. Your reports are being built in your Veltrada workspace "
                          "(My video analyses). We will email you when they are ready.");
  EXPECT_DOUBLE_EQ(state["cost"].get<double>(), 0);
  auto sent = vendor.requests();
  ASSERT_FALSE(sent.empty());
  const auto& ingest = sent.back();
  EXPECT_EQ(ingest.header("X-Api-Key"), kAccountKey);
  auto body = json_io::parse(ingest.body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["name"], "Cooks Kitchen");
  EXPECT_EQ((*body)["url"], "https://www.youtube.com/@cook");
  EXPECT_EQ((*body)["videos"].size(), 4u);
  EXPECT_FALSE(fs::exists(home.path() / "My Veltrada" / kAnalysesFolder));
}

TEST_F(ChannelRun, PlanModeRefusalsFailTheRunWithoutShowingTheKey) {
  struct Case {
    FakeReply reply;
    std::string error;
  } cases[] = {
      {FakeReply::json(R"({"ok": false, "message": "Your plan has no video credits."})"), "Your plan has no video credits."},
      {FakeReply::json(R"({"ok": false, "error": "quota"})"), "quota"},
      {FakeReply::json(R"({"ok": false})"), "Veltrada did not accept the videos."},
      {FakeReply::typed(502, "<html>bad gateway</html>", "text/html"), "HTTP 502"},
      {FakeReply::json(std::string(R"({"ok": false, "message": "bad key )") + kAccountKey + "\"}", 401),
       "bad key [key]"},
  };
  for (auto& c : cases) {
    vendor.on("POST", "/qvl/public/research/analyze/ingest", c.reply);
    ASSERT_EQ(start(R"({"url": "https://www.youtube.com/@cook", "mode": "plan"})").status, 200);
    Json state = finished();
    EXPECT_EQ(state["step"], "Failed");
    EXPECT_EQ(state["errors"].back(), c.error);
    EXPECT_EQ(state.dump().find(kAccountKey), std::string::npos);
  }
}

TEST(ChannelNames, CleansNamesForFoldersAndFiles) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  } cases[] = {
      {"Cook's \"Kitchen\" / 2024", 80, "Cooks Kitchen  2024"},
      {"  spaced  ", 80, "spaced"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 80, "video"},
      {"...", 80, "video"},
      {"../..", 80, "video"},
      {std::string(70, 'a') + " tail", 60, std::string(60, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(safe(c.text, c.n), c.expected) << c.text;
}

}  // namespace
}  // namespace vt::channel
