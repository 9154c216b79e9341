// The real program backs up in the background: its first pass runs at start, an upload wakes
// it at once, and what was sent is remembered across a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "common/json.hpp"
#include "support/fake_vendor.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// The same value is searched for in the server's log at the end, so it has to be a text that would
// not turn up there by chance.
constexpr const char* kKey = "acct-backup-E2E";

// Polls for up to about ten seconds (1000 times 10 ms) and then reads the count once more. It
// accepts more uploads than asked for, so exact numbers are checked separately.
bool wait_for_uploads(const FakeVendor& vendor, std::size_t count) {
  for (int i = 0; i < 1000 && vendor.uploads().size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return vendor.uploads().size() >= count;
}

TEST(BackupBinary, PassesRunAtStartWhenWokenAndRememberWhatWasSent) {
  TempDir dir{"vt-backup-e2e"};
  FakeVendor vendor;
  vendor.add_account(kKey, {"ann@example.com", "Ann", ""});
  const fs::path home = dir.path() / "home";
  // The home folder has to be complete before the server starts, since the first pass runs at
  // once. Each temporary stream below closes at the end of its statement, which puts the content
  // on disk in time.
  fs::create_directories(home / "My Veltrada");
  std::ofstream(home / "secrets.json") << Json{{"account_key", kKey}}.dump();
  fs::permissions(home / "secrets.json", fs::perms::owner_read | fs::perms::owner_write);
  // The empty path selects the whole My folder.
  std::ofstream(home / "config.json") << R"({"folders": [], "backup": {"paths": [""]}})";
  std::ofstream(home / "My Veltrada" / "first.txt") << "first";

  ServerOptions options;
  options.home = home;
  options.remote = vendor.base_url();
  {
    // The block ends the first server's lifetime before a second one is built on the same home
    // folder.
    ServerProcess server(options);
    ASSERT_TRUE(wait_for_uploads(vendor, 1)) << server.stderr_text();
    auto added = http_request(server.port(), "POST", "/qvl/local/upload",
                              {{"X-VT-Token", server.token()}, {"X-Filename", "second.txt"}}, "second");
    ASSERT_EQ(added.status, 200) << added.body;
    // Woken by the upload, long before the next timed pass.
    ASSERT_TRUE(wait_for_uploads(vendor, 2)) << server.stderr_text();
    EXPECT_EQ(vendor.uploaded_paths(), (std::vector<std::string>{"first.txt", "second.txt"}));
    // The pass records what it sent once the file has gone out.
    const fs::path state = home / ".cache" / "backup_state.json";
    // The file is opened afresh on each call. While it does not exist the text read is empty,
    // which counts as not recorded yet.
    auto recorded = [&] {
      std::ifstream in(state);
      return std::string(std::istreambuf_iterator<char>(in), {}).find("second.txt") != std::string::npos;
    };
    // The vendor can see the file before the state is written. A restart in that gap would send
    // second.txt again and break the final count, so the test waits up to about five seconds.
    for (int i = 0; i < 500 && !recorded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(recorded());
    auto info = http_request(server.port(), "GET", "/qvl/warehouse/cloud-backup");
    EXPECT_EQ(Json::parse(info.body)["status"], "ok");
  }
  ServerProcess again(options);
  auto info = http_request(again.port(), "GET", "/qvl/warehouse/cloud-backup");
  for (int i = 0; i < 500 && Json::parse(info.body)["status"] != "ok"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    info = http_request(again.port(), "GET", "/qvl/warehouse/cloud-backup");
  }
  EXPECT_EQ(Json::parse(info.body)["status"], "ok") << "the first pass after the restart ended";
  // The count is read only after the status turned "ok", so the pass after the restart has had its
  // chance to send something.
  EXPECT_EQ(vendor.uploads().size(), 2u) << "nothing is sent twice";
  EXPECT_EQ(again.stderr_text().find(kKey), std::string::npos) << "the key is never logged";
}

}  // namespace
}  // namespace vt::test
