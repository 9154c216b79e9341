#pragma once
// A temporary workspace home with the vendor web service faked on 127.0.0.1, for the
// in-process tests of the scan, the document routes and the research library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_io.hpp"
#include "support/fake_vendor.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/environment.hpp"
#include "workspace/settings.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::server {

namespace fs = std::filesystem;

class DocumentsFixture : public ::testing::Test {
 protected:
  static constexpr int kPort = 9720;
  static constexpr const char* kToken = "test-token";

  void SetUp() override {
    home_ = base_.path() / "Veltrada";
    fs::create_directories(home_);
    Environment e = test::install_test_environment(home_, kPort, kToken);
    e.remote = vendor_.base_url();
    initialise(std::move(e));
    shared::reset_scan_cache();
  }
  void TearDown() override { shared::reset_scan_cache(); }

  fs::path my() const { return home_ / "My Veltrada"; }
  // A folder outside the workspace home, for linking.
  fs::path outside(const std::string& name) const { return base_.path() / name; }

  void put(const fs::path& path, const std::string& data = "x") { test::write_file(path, data); }

  // Links folders as the settings list them: {path, label}.
  void link(const std::vector<std::pair<fs::path, std::string>>& folders) {
    Json list = Json::array();
    for (const auto& [path, label] : folders) {
      Json entry{{"path", path.string()}};
      if (!label.empty()) entry["label"] = label;
      list.push_back(entry);
    }
    save_config(Json{{"folders", list}});
    shared::reset_scan_cache();
  }

  test::RecordingResponder get(const std::string& target) {
    return test::dispatch(test::make_request("GET", target, kPort));
  }
  test::RecordingResponder post(const std::string& target, const std::string& body,
                                bool with_token = true) {
    return test::dispatch(
        test::make_request("POST", target, kPort, with_token ? kToken : "", body));
  }

  test::TempDir base_;
  fs::path home_;
  test::FakeVendor vendor_;
};

}  // namespace vt::server
