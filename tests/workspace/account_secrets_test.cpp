#include "workspace/account_secrets.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace vt::server {
namespace {

namespace fs = std::filesystem;

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override { test::install_test_environment(home_.path()); }
  fs::path file() const { return home_.path() / "secrets.json"; }
  test::TempDir home_;
};

TEST_F(Secrets, FileIsOwnerOnlyWhateverTheUmask) {
  mode_t old = umask(0);
  update_secrets([](Json& s) { s[kGoogleKey] = "g-123456789"; });
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Secrets, ChangesKeepOtherNamesAndEmptyValuesRemove) {
  update_secrets([](Json& s) {
    s[kAnthropicKey] = "sk-ant";
    s[kAccountKey] = "acct";
    s["other"] = "kept as given";
  });
  update_secrets([](Json& s) { s[kAccountKey] = ""; });
  Json loaded = load_secrets();
  EXPECT_EQ(secret_value(loaded, kAnthropicKey), "sk-ant");
  EXPECT_FALSE(loaded.contains(kAccountKey));
  EXPECT_EQ(secret_value(loaded, "other"), "kept as given");
  EXPECT_EQ(secret_value(loaded, kGoogleKey), "");
}

TEST_F(Secrets, ABrokenFileReadsEmptyAndIsNeverOverwritten) {
  test::write_file(file(), "{\"anthropic_key\": \"sk-ant-SECRET\"");  // cut short
  EXPECT_EQ(load_secrets(), Json::object());
  try {
    update_secrets([](Json& s) { s[kGoogleKey] = "g"; });
    FAIL() << "a broken secrets file must not be replaced";
  } catch (const SecretsError& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(test::read_file(file()), "{\"anthropic_key\": \"sk-ant-SECRET\"");
}

// The desktop and console programs both write the file: neither may undo the other's change.
TEST_F(Secrets, TwoProcessesChangingDifferentNamesLoseNeither) {
  const std::string writer = std::string(VT_BIN_DIR) + "/../tests/store_writer";
  std::vector<pid_t> pids;
  for (const char* key : {"anthropic_key", "google_key"}) {
    std::vector<std::string> args = {writer, "secrets", home_.path().string(), key, "150"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Json loaded = load_secrets();
  EXPECT_EQ(secret_value(loaded, kAnthropicKey), "anthropic_key-150");
  EXPECT_EQ(secret_value(loaded, kGoogleKey), "google_key-150");
}

}  // namespace
}  // namespace vt::server
