// The update check against the fake vendor web service, into a temporary updates folder.
#include "app/update_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/update_files.hpp"
#include "common/crypto.hpp"
#include "common/json.hpp"
#include "support/fake_vendor.hpp"
#include "support/temp_dir.hpp"
#include "workspace/update_state.hpp"

namespace vt::app {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

// A path, not a full address: the check joins it to the service's base address, which differs with
// the fake vendor's port.
constexpr const char* kInstallerUrl = "/qvl/public/download/windows/Veltrada-Setup-2.0.exe";

// Fixture that pairs one fake vendor with one temporary folder. Tests set what the vendor offers,
// run check() and compare the log, the files left behind and the shared update state.
class UpdateCheck : public ::testing::Test {
 protected:
  // The ready version is shared by the whole process, so without this reset a successful test
  // would leak "2.0" into the next one.
  void SetUp() override { server::shared::set_update_ready(std::nullopt); }

  // Only named here, not created, so a test can see whether the check made it.
  fs::path folder() const { return dir_ / "updates"; }
  fs::path installer() const { return folder() / "Veltrada-Setup-2.0"; }
  UpdateSource source(const std::string& current = "1.5") const {
    return {vendor_.base_url(), folder(), current};
  }

  void offer_descriptor(const std::string& body, int status = 200) {
    vendor_.server().on("GET", kDescriptorPath, FakeReply::json(body, status));
  }
  void offer(const std::string& version, const std::string& digest) {
    offer_descriptor(Json{{"version", version}, {"url", kInstallerUrl}, {"sha256", digest}}.dump());
  }
  // The installer's bytes, sent in uneven pieces across the 1 MiB chunks of the download.
  void serve_installer(const std::string& bytes) {
    FakeReply reply = FakeReply::typed(200, "", "application/octet-stream");
    // With the fixture's 3,145,745 bytes the pieces are 700,000, 1,500,000 and 945,745 long. The
    // second runs across both the 1 MiB and the 2 MiB mark. Content shorter than 2,200,000 bytes
    // would make the last substr throw.
    reply.chunks = {bytes.substr(0, 700'000), bytes.substr(700'000, 1'500'000),
                    bytes.substr(2'200'000)};
    vendor_.server().on("GET", kInstallerUrl, reply);
  }
  std::string check(const UpdateSource& s) {
    // Stderr is captured just around the call, so the returned text is the log of this one check.
    testing::internal::CaptureStderr();
    check_for_update(s);
    return testing::internal::GetCapturedStderr();
  }
  // Every file below the temporary folder, relative to it.
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    // The walk starts at the temporary folder and not at updates, so a file that climbed one level
    // out is found too. Directories are skipped: an empty updates folder still counts as nothing
    // kept.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (!e.is_directory()) found.push_back(fs::relative(e.path(), dir_.path()).string());
    std::sort(found.begin(), found.end());
    return found;
  }

  test::TempDir dir_{"vt-update"};
  test::FakeVendor vendor_;
  // The 17 bytes past 3 MiB make the last chunk of the download a partial one.
  const std::string bytes_ = crypto::random_bytes(3 * 1048576 + 17);
};

TEST_F(UpdateCheck, NothingHappensWithoutANewerVersion) {
  struct Case {
    const char* offered;
    const char* current;
  };
  // Parts compare as numbers: 1.9 is older than 1.10 although it sorts later as text. A missing
  // part counts as zero, so 1.2 and 1.2.0 are equal and bring no update.
  const Case cases[] = {{"1.5", "1.5"}, {"1.4.9", "1.5"}, {"1.9", "1.10"}, {"1.2", "1.2.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + " offered to " + c.current);
    offer(c.offered, crypto::sha256_hex(bytes_));
    serve_installer(bytes_);
    EXPECT_EQ(check(source(c.current)), "");
    // The installer is on offer with a correct digest, so the version comparison alone keeps it
    // from being fetched.
    EXPECT_EQ(vendor_.count(kInstallerUrl), 0u);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(server::shared::update_ready(), std::nullopt);
  }
  // One descriptor request for each of the four cases: the check did ask and then decided against
  // the update.
  EXPECT_EQ(vendor_.count(kDescriptorPath), 4u);
}

TEST_F(UpdateCheck, ANewerInstallerIsDownloadedVerifiedAndRecorded) {
  offer("2.0", crypto::sha256_hex(bytes_));
  serve_installer(bytes_);
  EXPECT_EQ(check(source()), "update ready for next launch: 2.0\n");
  EXPECT_EQ(test::read_file(installer()), bytes_);
  struct stat st {};
  ASSERT_EQ(::stat(installer().c_str(), &st), 0);
  // The mask drops the file type bits that stat() returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the owner's, and startable";
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(files(), (std::vector<std::string>{"updates/Veltrada-Setup-2.0", "updates/pending.json"}))
      << "no .part file is left";
  const auto pending = read_pending(folder());
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->version, "2.0");
  EXPECT_EQ(pending->file, installer());
  EXPECT_EQ(pending->sha256, crypto::sha256_hex(bytes_));
  EXPECT_EQ(server::shared::update_ready(), "2.0");
  const auto request = vendor_.requests(kDescriptorPath).at(0);
  EXPECT_EQ(request.method, "GET");

  // The next check uses the verified file again and records it once more.
  drop_pending(folder());
  EXPECT_EQ(check(source()), "update ready for next launch: 2.0\n");
  EXPECT_EQ(vendor_.count(kInstallerUrl), 1u);
  EXPECT_TRUE(read_pending(folder()));

  // A file of that name with other content is not trusted: it is downloaded again.
  test::write_file(installer(), "tampered");
  EXPECT_EQ(check(source()), "update ready for next launch: 2.0\n");
  EXPECT_EQ(vendor_.count(kInstallerUrl), 2u);
  EXPECT_EQ(test::read_file(installer()), bytes_);
}

TEST_F(UpdateCheck, ADownloadWithAnotherDigestIsRefusedAndNothingKept) {
  // The digest is well formed but belongs to other content, so the mismatch can show only after
  // the download is complete.
  offer("2.0", crypto::sha256_hex("what the service meant to send"));
  serve_installer(bytes_);
  // The second round shows that a refusal is not remembered: the installer is fetched again, and
  // the count grows with the round.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(check(source()), "update refused: checksum mismatch\n");
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_EQ(server::shared::update_ready(), std::nullopt);
    EXPECT_EQ(vendor_.count(kInstallerUrl), static_cast<std::size_t>(round)) << "tried again";
  }
}

TEST_F(UpdateCheck, AVersionTextWithAPathInItNeverNamesAFile) {
  for (const char* version : {"9.9/../../escape", "../../9.9", "9.9\n/x", "1.3b"}) {
    SCOPED_TRACE(version);
    offer(version, crypto::sha256_hex(bytes_));
    vendor_.server().on("GET", kInstallerUrl, FakeReply::typed(200, bytes_, "application/octet-stream"));
    // Every form here is refused for its shape. The current version 0.0.0 is as low as it can be,
    // so none of them could be turned away as merely not newer.
    EXPECT_EQ(check(source("0.0.0")), "update refused: the version is not dotted whole numbers\n");
    EXPECT_EQ(files(), std::vector<std::string>{});
    // The installer is being served, so a count of 0 means that the check never asked for it.
    EXPECT_EQ(vendor_.count(kInstallerUrl), 0u);
    EXPECT_EQ(server::shared::update_ready(), std::nullopt);
  }
}

TEST_F(UpdateCheck, AFailingCheckIsLoggedAndKeepsNothing) {
  const std::string digest = crypto::sha256_hex(bytes_);
  auto descriptor = [](const Json& d) { return d.dump(); };
  std::string capitals = digest;
  // Only the first character changes, so the digest keeps its full length and fails for the
  // capital letter. The short digest further down has 62 of the 64 characters instead.
  capitals[0] = 'A';
  struct Case {
    const char* name;
    std::string body;
    int status = 200;
    bool service_down = false;
    bool no_installer = false;
  };
  const Case cases[] = {
      {"the service is unreachable", "", 200, true},
      {"an error status", R"({"error": "down"})", 503},
      {"no JSON", "<html>", 200},
      {"no object", R"(["2.0"])", 200},
      {"no version", descriptor({{"url", kInstallerUrl}, {"sha256", digest}})},
      {"a version that is a number",
       descriptor({{"version", 2.0}, {"url", kInstallerUrl}, {"sha256", digest}})},
      {"an address instead of a path",
       descriptor({{"version", "2.0"}, {"url", "http://elsewhere.example/x"}, {"sha256", digest}})},
      {"a path to another host",
       descriptor({{"version", "2.0"}, {"url", "//elsewhere.example/x"}, {"sha256", digest}})},
      {"a user name that makes the address another host",
       descriptor({{"version", "2.0"}, {"url", "@elsewhere.example/x"}, {"sha256", digest}})},
      {"a digest in capitals",
       descriptor({{"version", "2.0"}, {"url", kInstallerUrl}, {"sha256", capitals}})},
      {"a short digest",
       descriptor({{"version", "2.0"}, {"url", kInstallerUrl}, {"sha256", digest.substr(2)}})},
      {"the installer is not there",
       descriptor({{"version", "2.0"}, {"url", kInstallerUrl}, {"sha256", digest}}), 200, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new vendor for each case starts the request counts at 0 and keeps the replies of one case
    // out of the next.
    test::FakeVendor vendor;
    vendor.server().on("GET", kDescriptorPath, FakeReply::json(c.body, c.status));
    if (!c.no_installer) {
      vendor.server().on("GET", kInstallerUrl, FakeReply::typed(200, bytes_, "application/octet-stream"));
      // The foreign addresses in the cases end in /x. Serving that path here exposes a check that
      // drops the host and asks this vendor for the rest.
      vendor.server().on("GET", "/x", FakeReply::typed(200, bytes_, "application/octet-stream"));
    }
    UpdateSource s{c.service_down ? "http://127.0.0.1:9" : vendor.base_url(), folder(), "1.5"};
    const std::string log = check(s);
    EXPECT_EQ(log.rfind("update check failed: ", 0), 0u) << log;
    // A single line end means that the failure takes one log line, even when the error came with
    // text of its own.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_EQ(server::shared::update_ready(), std::nullopt);
    // The case without an installer has a valid descriptor and must ask for the file to find it
    // absent, so it is left out of this count.
    if (!c.no_installer) {
      EXPECT_EQ(vendor.count(kInstallerUrl) + vendor.count("/x"), 0u);
    }
  }
}

}  // namespace
}  // namespace vt::app
