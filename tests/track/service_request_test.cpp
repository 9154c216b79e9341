// Requests to the public search services and the README fetch, against a fake on the loopback
// address (these base addresses are settings, outside the fetch rules).
#include "track/service_request.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"
#include "track/search_sources.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

using test::FakeReply;

// The settings are shared by the whole process, so each test installs a set that points at its own
// fake, and TearDown reads and installs the normal ones again. Otherwise later tests would call a
// server that is gone.
class ServiceRequest : public testing::Test {
 protected:
  void SetUp() override {
    TrackSettings s = read_settings();
    s.bases.github = fake_.base_url() + "/gh";
    s.bases.huggingface = fake_.base_url() + "/hf";
    s.info_url = "https://info.test/collector";
    install_settings(s);
  }
  void TearDown() override { install_settings(read_settings()); }

  test::FakeHttpServer fake_;
};

TEST_F(ServiceRequest, OnlyAWholeAnswerOf200CountsAndTheCollectorNamesItself) {
  fake_.on("GET", "/ok", FakeReply::json(R"({"a": 1})"));
  fake_.on("GET", "/missing", FakeReply::json(R"({"results": []})", 404));
  // The reply takes 1.5 seconds and the call below allows 0.5, so it must give up.
  fake_.on("GET", "/slow", [](const test::FakeRequest&) {
    FakeReply r = FakeReply::json("{}");
    r.delay = std::chrono::milliseconds(1500);
    return r;
  });
  // 17 MiB is over the accepted size, and the result must be nothing at all, not a shortened body.
  fake_.on("GET", "/huge", FakeReply::typed(200, std::string(17 * 1024 * 1024, 'x'), "text/plain"));
  fake_.on("GET", "/text", FakeReply::typed(200, "not json", "text/plain"));

  EXPECT_EQ(service_json(fake_.base_url() + "/ok", 5), Json::parse(R"({"a": 1})"));
  EXPECT_FALSE(service_json(fake_.base_url() + "/missing", 5));
  EXPECT_FALSE(service_get(fake_.base_url() + "/slow", 0.5));
  EXPECT_FALSE(service_get(fake_.base_url() + "/huge", 5));
  // service_get hands over any text from a 200 answer; only service_json also requires it to
  // parse.
  EXPECT_EQ(service_get(fake_.base_url() + "/text", 5), "not json");
  EXPECT_FALSE(service_json(fake_.base_url() + "/text", 5));
  EXPECT_FALSE(service_get("http://127.0.0.1:9/closed", 5));
  EXPECT_EQ(fake_.requests()[0].header("User-Agent"), "VeltradaBot/1.0 (+https://info.test/collector)");
}

TEST_F(ServiceRequest, QueryValuesAreEncoded) {
  // A space becomes %20, not a plus sign, and é becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(service_url("https://api.test", "/search", {{"q", "a b&c=d/é"}, {"n", "5"}}),
            "https://api.test/search?q=a%20b%26c%3Dd%2F%C3%A9&n=5");
}

TEST_F(ServiceRequest, ReadmesComeFromTheCodeHosts) {
  // Ten characters more than the 150000 that are kept, so the cut is visible.
  fake_.on("GET", "/gh/repos/o/r/readme", FakeReply::typed(200, std::string(150010, 'r'), "text/plain"));
  fake_.on("GET", "/hf/spaces/u/app/raw/main/README.md", FakeReply::typed(200, "# App", "text/markdown"));
  EXPECT_EQ(readme(Json{{"repo", "o/r"}}), std::string(150000, 'r'));
  EXPECT_EQ(fake_.requests().back().header("Accept"), "application/vnd.github.raw");
  EXPECT_EQ(readme(Json{{"space", "u/app"}}), "# App");
  EXPECT_EQ(readme(Json{{"repo", "o/none"}}), "");  // 404
  EXPECT_EQ(readme(Json{{"url", "https://x"}}), "");
}

}  // namespace
}  // namespace vt::track
