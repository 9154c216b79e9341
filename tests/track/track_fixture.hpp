#pragma once
// A temporary home with its own stage root and the vendor web service faked on 127.0.0.1, for
// the in-process tests of the preview, the save step and daily tracking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "support/fake_vendor.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/settings.hpp"

namespace vt::track {

class TrackFixture : public ::testing::Test {
 protected:
  static constexpr int kPort = 9720;
  static constexpr const char* kToken = "test-token";

  void SetUp() override {
    server::Environment e = test::install_test_environment(home_.path(), kPort, kToken);
    e.remote = vendor_.base_url();
    server::initialise(std::move(e));
    TrackSettings s = read_settings();
    s.stage_root = home_.path() / ".track_stage";
    s.bases.github = github_.base_url();
    install_settings(std::move(s));
  }

  void sign_in(const std::string& key = "acct-1") {
    server::update_secrets([&](Json& s) { s[server::kAccountKey] = key; });
  }

  std::filesystem::path stage() const { return stage_dir(kAccount); }
  std::filesystem::path my_folder() const { return server::my_folder_in(home_.path()); }

  // Writes a preview stage of these staged items and answers its id.
  std::string write_preview_stage(const Json& items) {
    const std::string id = random_id("s", 12);
    write_stage_file(stage(), id, Json{{"account", kAccount}, {"base", ""}, {"items", items}, {"at", 0}});
    return id;
  }

  test::RecordingResponder post(const std::string& target, const Json& body,
                                const std::string& token = kToken) {
    return test::dispatch(test::make_request("POST", target, kPort, token, body.dump()));
  }

  test::TempDir home_{"vt-track"};
  test::FakeVendor vendor_;
  test::FakeHttpServer github_;
};

// A staged page item, as the preview keeps it.
inline Json staged_page(const std::string& url, const std::string& title, const std::string& text) {
  return Json{{"url", url}, {"title", title}, {"kind", "page"}, {"date", ""}, {"ok", true}, {"text", text}};
}

}  // namespace vt::track
