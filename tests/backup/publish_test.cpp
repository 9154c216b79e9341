/*
 * Checks the routes that publish a folder, look up and delete pages, send the contact form and
 * fetch the drive settings, all against a fake vendor server. The tests look at both ends of a
 * request: the answer given to the caller and the operations and uploads the vendor recorded.
 * Publishing has a fixed order: the files go up first, the page operation follows only if that
 * worked, and a published folder ends up in the stored backup paths.
 */
#include "backup/publish.hpp"

#include <gtest/gtest.h>

#include "backup/backup_fixture.hpp"
#include "backup/relays.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

using test::FakeReply;
using test::FakeRequest;

constexpr const char* kPages = "/qvl/public/desktop/mypages";

// Gives the vendor a working answer for page operations in advance. A test that needs another
// answer registers the same path again, and the later registration is the one that counts.
class Publishing : public BackupFixture {
 protected:
  void SetUp() override {
    BackupFixture::SetUp();
    vendor_.server().on("POST", kPages, FakeReply::json(
        R"({"ok": true, "link": "/p/reports", "page": {"slug": "reports", "link": "/p/reports"}})"));
  }
  // Gives a null Json when no page operation was sent, so a comparison with the expected object
  // fails instead of reading back() of an empty list.
  Json last_page_op() {
    auto sent = vendor_.requests(kPages);
    return sent.empty() ? Json() : Json::parse(sent.back().body);
  }
};

TEST_F(Publishing, AFolderIsUploadedThenPublishedAndKeptBackedUp) {
  write("Reports/a.csv", "a");
  write("Reports/q1/b.csv", "b");
  write("Notes/n.txt", "n");
  auto answer = post("/qvl/mypages/publish-folder",
                     R"({"folder": " /Reports/ ", "name": "Sales", "visibility": "public"})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json()["link"], vendor_.base_url() + "/p/reports");
  EXPECT_EQ(answer.json()["page"]["link"], vendor_.base_url() + "/p/reports");
  const auto uploads = vendor_.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& upload : uploads) {
    EXPECT_EQ(upload.fields.at("publish"), "1");
    EXPECT_TRUE(upload.fields.at("path").starts_with("Reports/"));
  }
  // The whole object is compared, so an extra field would fail too. The spaces and slashes around
  // the folder are gone, and allowed_emails is an empty list although the request named none.
  EXPECT_EQ(last_page_op(), (Json{{"folder", "Desktop backup/Reports"},
                                  {"name", "Sales"},
                                  {"visibility", "public"},
                                  {"allowed_emails", Json::array()},
                                  {"key", kKey},
                                  {"op", "publish"}}));
  EXPECT_EQ(backup::backup_paths(), std::vector<std::string>{"Reports/"});

  post("/qvl/mypages/publish-folder", R"({"folder": "Reports"})");
  EXPECT_EQ(vendor_.uploads().size(), 2u) << "unchanged files are not sent again";
  EXPECT_EQ(vendor_.count(kPages), 2u);
}

TEST_F(Publishing, TheResolvedFolderIsWhatIsPublishedAndStored) {
  write("Reports/x/a.csv", "a");
  // The "." is dropped and "x/.." cancels out, so the page and the stored path name Reports and
  // not the spelling of the request.
  post("/qvl/mypages/publish-folder", R"({"folder": "Reports/./x/.."})");
  EXPECT_EQ(last_page_op()["folder"], "Desktop backup/Reports");
  EXPECT_EQ(backup::backup_paths(), std::vector<std::string>{"Reports/"});
}

TEST_F(Publishing, RefusedFoldersAndAccounts) {
  write("Reports/a.csv", "a");
  const struct {
    const char* body;
    int status;
    std::string error;
  } cases[] = {
      {R"({"folder": " / "})", 400, "invalid"},
      {R"(not json)", 400, "invalid"},
      {R"({"folder": "../"})", 404, "not_found"},
      {R"({"folder": "Missing"})", 404, "not_found"},
  };
  // A folder of just spaces and slashes is as invalid as a body that is no JSON; a folder above
  // the root and a missing one both count as not found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = post("/qvl/mypages/publish-folder", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json()["error"], c.error);
  }
  EXPECT_EQ(post("/qvl/mypages/publish-folder", R"({"folder": "Reports"})", "bad").status, 403);
  update_secrets([](Json& s) { s.erase(kAccountKey); });
  // The account status is cached, so it is cleared after the key is erased; otherwise the next
  // request could still be answered as signed in.
  account::clear_status_cache();
  auto signed_out = post("/qvl/mypages/publish-folder", R"({"folder": "Reports"})");
  EXPECT_EQ(signed_out.status, 401);
  EXPECT_EQ(signed_out.body,
            R"({"error": "signed_out", "message": "Sign in to Veltrada first (Sign in, bottom left)."})");
  EXPECT_EQ(get("/qvl/mypages/for-folder?folder=Reports").body, R"({"page": null, "can_invite": false})");
  EXPECT_EQ(vendor_.count(kPages), 0u);
  EXPECT_EQ(vendor_.count("/qvl/public/desktop/backup"), 0u);
}

TEST_F(Publishing, AFailedUploadStopsThePublication) {
  write("Reports/a.csv", "a");
  // The vendor's status 413 and its message reach the caller under the error code upload_failed,
  // and the folder is not stored as backed up.
  vendor_.fail_uploads(413, R"({"message": "Too big."})");
  auto answer = post("/qvl/mypages/publish-folder", R"({"folder": "Reports"})");
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.json(), (Json{{"error", "upload_failed"}, {"message", "Too big."}}));
  EXPECT_EQ(vendor_.count(kPages), 0u);
  EXPECT_TRUE(backup::backup_paths().empty());
}

TEST_F(Publishing, ForFolderAndDeleteRelayTheirOperations) {
  write("Reports/a.csv", "a");
  auto found = get("/qvl/mypages/for-folder?folder=Reports%2F");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(last_page_op(), (Json{{"folder", "Desktop backup/Reports"}, {"key", kKey}, {"op", "for-folder"}}));

  vendor_.server().on("POST", kPages, FakeReply::json(R"({"error": "no_page"})", 404));
  // %20 is decoded before the slug is sent on, so the vendor gets "my page".
  auto removed = test::dispatch(test::make_request("DELETE", "/qvl/mypages/my%20page", kPort, kToken));
  EXPECT_EQ(removed.status, 404) << "the service's own answer passes through";
  EXPECT_EQ(removed.body, R"({"error": "no_page"})");
  EXPECT_EQ(last_page_op(), (Json{{"slug", "my page"}, {"key", kKey}, {"op", "delete"}}));
  EXPECT_EQ(test::dispatch(test::make_request("DELETE", "/qvl/mypages/x", kPort, "")).status, 403);
}

TEST_F(Publishing, ContactFormGoesOutWithTheAccountAddressAndVersion) {
  vendor_.server().on("POST", "/qvl/public/contact", FakeReply::json(R"({"ok": true})"));
  auto answer = post("/qvl/public/contact", R"({"email": "  ", "page": "help", "topic": "bug"})");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok": true})");
  const Json sent = Json::parse(vendor_.requests("/qvl/public/contact").at(0).body);
  // A blank address is replaced by the account's, the page gets the program version in front, and
  // the missing message is sent as empty text.
  EXPECT_EQ(sent, (Json{{"email", "ann@example.com"},
                        {"page", "desktop app " + backup::program_version() + " help"},
                        {"topic", "bug"},
                        {"message", ""}}));

  vendor_.server().on("POST", "/qvl/public/contact", FakeReply::typed(200, "<html>", "text/html"));
  EXPECT_EQ(post("/qvl/public/contact", "{}").json()["error"], "offline");
}

TEST(ProgramVersion, IsTheTrimmedFileOrDev) {
  test::TempDir dir{"vt-version"};
  EXPECT_EQ(backup::program_version(dir.path()), "dev");
  std::ofstream(dir / "version.txt") << " 1.4.2\n";
  EXPECT_EQ(backup::program_version(dir.path()), "1.4.2");
}

TEST_F(Publishing, DriveSettingsAreRelayedOrReportedOffline) {
  vendor_.server().on("GET", "/qvl/public/gdrive-config", FakeReply::json(R"({"ready": true, "client_id": "c"})"));
  EXPECT_EQ(get("/qvl/public/gdrive-config").json(), (Json{{"ready", true}, {"client_id", "c"}}));
  // An error status and a success that is no JSON are treated alike: the caller gets status 200
  // with ready false, not the vendor's failure.
  for (auto reply : {FakeReply::json(R"({"error": "x"})", 500), FakeReply::typed(200, "nope", "text/plain")}) {
    vendor_.server().on("GET", "/qvl/public/gdrive-config", reply);
    auto answer = get("/qvl/public/gdrive-config");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ready": false, "offline": true})");
  }
}

}  // namespace
}  // namespace vt::server
