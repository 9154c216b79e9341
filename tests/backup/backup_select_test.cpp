/*
 * Posts picks of files and folders to the select route and compares the answer with the stored
 * backup paths, then checks the routes that report on the backup. Files are picked by document id
 * and folders by their path in the My folder. In the stored list a trailing slash marks a folder
 * and the empty string stands for the whole My folder.
 */
#include <gtest/gtest.h>

#include "backup/backup_fixture.hpp"
#include "common/paths.hpp"
#include "documents/document_scan.hpp"
#include "workspace/backup_wake.hpp"
#include "workspace/settings.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;

using BackupSelect = BackupFixture;

// The path is resolved first, so a file reached through a symlink gets the same id as its target.
std::string id_of(const fs::path& file) { return doc_id(paths::real_path(file).string()); }

TEST_F(BackupSelect, CompactionNeverWidensAPickOfFiles) {
  write("top.txt", "t");
  write("Reports/a.csv", "a");
  write("Reports/b.csv", "b");
  write("Reports/q1/c.csv", "c");
  write("Reports/.hidden", "h");
  // Files are merged into their folder only if nothing below it would be added by that. Picking
  // a.csv and b.csv leaves out q1/c.csv, so both stay listed; with the folder Reports/q1 picked as
  // well, everything is covered and "Reports/" replaces them.
  const struct {
    const char* label;
    Json body;
    std::vector<std::string> paths;
  } cases[] = {
      {"the only top-level file", {{"ids", {id_of(my_ / "top.txt")}}}, {"top.txt"}},
      {"every direct file of a folder with a sub-folder",
       {{"ids", {id_of(my_ / "Reports/a.csv"), id_of(my_ / "Reports/b.csv")}}},
       {"Reports/a.csv", "Reports/b.csv"}},
      {"the folder itself", {{"folders", {"Reports"}}}, {"Reports/"}},
      {"a sub-folder and its parent's files",
       {{"folders", {"Reports/q1"}},
        {"ids", {id_of(my_ / "Reports/a.csv"), id_of(my_ / "Reports/b.csv")}}},
       {"Reports/"}},
      {"every file of the My folder", {{"folders", {"/"}}}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts from an empty selection, otherwise the picks of earlier rows would add up.
    select({});
    auto answer = post("/qvl/local/backup/select", c.body.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json()["paths"], Json(c.paths));
    EXPECT_EQ(backup::backup_paths(), c.paths);
  }
}

TEST_F(BackupSelect, CheckReportsCoverageAndChangesNothing) {
  write("Reports/a.csv", "a");
  select({"Reports/"});
  auto answer = post("/qvl/local/backup/select",
                     Json{{"ids", {id_of(my_ / "Reports/a.csv")}}, {"check", true}}.dump());
  // The file is not listed itself, but "Reports/" covers it, so all_on is true. The whole object
  // is compared, so a check answers without a list of paths.
  EXPECT_EQ(answer.json(), (Json{{"ok", true}, {"all_on", true}}));
  EXPECT_EQ(backup::backup_paths(), std::vector<std::string>{"Reports/"});
}

TEST_F(BackupSelect, RemovingAFileCoveredByAFolderSaysNothingChanged) {
  write("Reports/a.csv", "a");
  write("Reports/b.csv", "b");
  select({"Reports/", "x.txt"});
  auto answer = post("/qvl/local/backup/select",
                     Json{{"ids", {id_of(my_ / "Reports/a.csv")}}, {"remove", true}}.dump());
  // The selection holds the folder and not the file, so there is no entry to take out, and the
  // folder is not split into its other files.
  EXPECT_EQ(answer.json()["changed"], false);
  EXPECT_EQ(answer.json()["all_on"], true) << "the file stays backed up";
  EXPECT_EQ(answer.json()["paths"], Json({"Reports/", "x.txt"}));

  answer = post("/qvl/local/backup/select", Json{{"folders", {"Reports"}}, {"remove", true}}.dump());
  EXPECT_EQ(answer.json()["changed"], true);
  EXPECT_EQ(answer.json()["paths"], Json({"x.txt"}));
  // The count matches the two files in Reports, not the single path that was removed.
  EXPECT_EQ(answer.json()["count"], 2);
}

TEST_F(BackupSelect, ChoicesOutsideTheMyFolderAreRefused) {
  test::TempDir linked{"vt-linked"};
  std::ofstream(linked / "out.txt") << "o";
  // The linked folder is a configured one, so its file is a known document and is refused for
  // where it lies, not for being unknown.
  update_config([&](Json& cfg) { cfg["folders"] = Json::array({linked.path().string()}); });
  write("in.txt", "i");
  fs::create_symlink(linked.path(), my_ / "link");
  // Three ways out of the My folder are tried together: a document of a linked folder, a path that
  // climbs up, and a symlink inside the folder that points outside.
  auto answer = post("/qvl/local/backup/select",
                     Json{{"ids", {id_of(linked / "out.txt")}}, {"folders", {"../", "link"}}}.dump());
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body,
            R"({"error": "nothing", "message": "Pick files in My Veltrada. Linked folders stay on this computer."})");
  EXPECT_TRUE(backup::backup_paths().empty());
}

TEST_F(BackupSelect, ChoosingWakesTheBackupAndClearsAReportedProblem) {
  write("a.txt", "a");
  // Cleared first, so that the flag found set below can only come from the post.
  shared::backup_wake().clear();
  backup::set_problem("stopped", "Cloud backup stopped: your cloud storage is full.");
  auto answer = post("/qvl/local/backup/select", Json{{"folders", {""}}}.dump());
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(shared::backup_wake().is_set());
  EXPECT_EQ(backup::report().status, "");
}

TEST_F(BackupSelect, InfoAndPathsRoutes) {
  select({"Reports/"});
  backup::set_problem("offline", "");
  auto info = get("/qvl/warehouse/cloud-backup");
  EXPECT_EQ(info.status, 200);
  // The text is compared as a whole, so the order of the fields counts too. The last time is 0
  // because no pass has run in this test.
  EXPECT_EQ(info.body,
            R"({"eligible": true, "enabled": true, "status": "offline", "message": "", "last": 0})");
  auto paths = get("/qvl/local/backup/paths");
  EXPECT_EQ(paths.json(), (Json{{"eligible", true},
                                {"paths", {"Reports/"}},
                                {"status", "offline"},
                                {"message", ""}}));
  shared::backup_wake().clear();
  // Switching the backup on while it is already on works as a retry: the reported problem is
  // cleared and the backup is woken.
  auto cleared = post("/qvl/warehouse/cloud-backup", R"({"enabled": true})");
  EXPECT_EQ(cleared.json()["status"], "");
  EXPECT_TRUE(shared::backup_wake().is_set());
  EXPECT_EQ(post("/qvl/warehouse/cloud-backup", "{}", "wrong").status, 403);

  update_secrets([](Json& s) { s.erase(kAccountKey); });
  // The account status is cached, so without this the answer could still come from the time when
  // the key was there.
  account::clear_status_cache();
  paths = get("/qvl/local/backup/paths");
  EXPECT_EQ(paths.json()["eligible"], false);
  // The test did not change the selection after the key was erased, yet a signed-out answer lists
  // no paths.
  EXPECT_EQ(paths.json()["paths"], Json::array());
}

}  // namespace
}  // namespace vt::server
