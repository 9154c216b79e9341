#pragma once
// A temporary workspace home and a temporary user home directory (HOME), for the in-process
// tests of notes, the trash, browsing, linking and adding. Nothing outside them is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "documents/document_scan.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/environment.hpp"
#include "workspace/settings.hpp"
#include "workspace/scan_cache.hpp"
#include "workspace/backup_wake.hpp"

namespace vt::server {

namespace fs = std::filesystem;

class WorkspaceFiles : public ::testing::Test {
 protected:
  static constexpr int kPort = 9720;
  static constexpr const char* kToken = "test-token";

  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    user_ = fs::canonical(base_.path()) / "user";
    fs::create_directories(user_);
    ::setenv("HOME", user_.c_str(), 1);
    home_ = user_ / "Veltrada";
    fs::create_directories(home_);
    Environment e = test::install_test_environment(home_, kPort, kToken);
    e.samples = base_.path() / "samples";
    initialise(std::move(e));
    shared::reset_scan_cache();
    shared::backup_wake().clear();
  }

  void TearDown() override {
    shared::reset_scan_cache();
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  // The My folder (its real path) and the user's home directory.
  fs::path my() const { return home_ / "My Veltrada"; }
  const fs::path& user() const { return user_; }
  // A folder outside the user's home directory.
  fs::path outside(const std::string& name) const { return fs::canonical(base_.path()) / name; }

  void put(const fs::path& path, const std::string& data = "x") { test::write_file(path, data); }

  test::RecordingResponder get(const std::string& target) {
    return test::dispatch(test::make_request("GET", target, kPort));
  }
  test::RecordingResponder post(const std::string& target, const std::string& body,
                                server::Headers more = {}) {
    return test::dispatch(test::make_request("POST", target, kPort, kToken, body, std::move(more)));
  }
  test::RecordingResponder post_json(const std::string& target, const Json& body) {
    return post(target, body.dump());
  }

  // The id of a listed document of that name, or "" when none is listed.
  static std::string id_of(const std::string& name) {
    for (const auto& d : scan()->documents)
      if (d.name == name) return d.document_id;
    return "";
  }

  // The names in a folder, sorted.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir base_;
  fs::path user_;
  fs::path home_;
  std::optional<std::string> saved_home_;
};

}  // namespace vt::server
