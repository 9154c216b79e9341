/*
 * Gives the backup tests a common start: an empty report, a stored key that the vendor knows, and
 * helpers that fill the My folder and set the selection.
 */
#pragma once
// A signed-in account with a My folder to back up, against the fake vendor web service.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "backup/backup_selection.hpp"
#include "backup/backup_status.hpp"
#include "workspace/my_folder.hpp"

namespace vt::server {

class BackupFixture : public AccountFixture {
 protected:
  static constexpr const char* kKey = "acct-1";

  void SetUp() override {
    AccountFixture::SetUp();
    // The report outlives a single test, so it is cleared both before and after.
    backup::reset_report();
    store_secret(kAccountKey, kKey);
    vendor_.add_account(kKey, {"ann@example.com", "Ann", ""});
    my_ = made_my_folder();
  }
  void TearDown() override {
    backup::reset_report();
    AccountFixture::TearDown();
  }

  std::filesystem::path write(const std::string& relative, const std::string& data) {
    const auto path = my_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the size exactly as given.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // Replaces the whole selection instead of adding to it.
  void select(const std::vector<std::string>& paths) {
    backup::change_selection([&](std::vector<std::string>& p) { p = paths; });
  }

  std::filesystem::path my_;
};

}  // namespace vt::server
