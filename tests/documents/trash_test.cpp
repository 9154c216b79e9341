/*
 * Checks what a delete does to the user's files, through the document route, the folder route and
 * direct calls to trash::to_trash. Files and sub-folders of the My folder move into the trash
 * under a name that starts with the time. A file in a linked folder is refused, and deleting the
 * linked folder itself only takes its entry out of the config. The tests therefore look at the
 * answer, at the original place and at the trash.
 */
#include "documents/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "common/wall_clock.hpp"
#include "documents/workspace_files_fixture.hpp"

namespace vt::server {
namespace {

using Trash = WorkspaceFiles;

// The answers are compared as raw text, so spacing and key order count. The pieces join into one
// string, and the space at the end of a piece belongs to the message.
const char* const kUserFile =
    R"({"error": "user_file", "message": "This file is in one of your own folders on your )"
    R"(computer. Veltrada doesn't delete your files; delete it there, or remove that folder )"
    R"(from Veltrada."})";
const char* const kUserFolder =
    R"({"error": "user_folder", "message": "That folder is on your computer; Veltrada doesn't )"
    R"(delete it."})";

TEST(TrashNames, EntryNamesBeginWithTheLocalTime) {
  const std::string name = trash::entry_name("report.csv", wall_clock::now_seconds());
  // Only the shape is checked, as the time varies: eight digits, a dash, six digits, a dash and
  // the file name.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{6}-report\.csv)"))) << name;
}

TEST_F(Trash, DocumentDeletes) {
  const fs::path linked = outside("linked");
  put(linked / "theirs.txt", "theirs");
  save_config(Json{{"folders", Json::array({Json{{"path", linked.string()}}})}});
  put(my() / "mine.txt", "mine");
  put(my() / "keep.txt", "keep");
  shared::reset_scan_cache();
  const std::string mine = id_of("mine.txt");
  const std::string keep = id_of("keep.txt");

  struct Case {
    const char* name;
    std::string target;
    std::string body;
    int status;
    const char* answer;
  };
  // The real delete comes last. Its target spells the first letter of the id as %6C, which decodes
  // to l, and substr(1) drops that letter from the plain id, so the route must decode the path and
  // ignore the extra slashes to find the file. Anything that is not a delete of exactly one id
  // answers 200 with an empty object.
  const Case cases[] = {
      {"research library id", "/qvl/warehouse/documents/abc123", R"({"op": "delete"})", 403,
       R"({"error": "read_only", "message": "Research library files can't be deleted."})"},
      {"unknown id", "/qvl/warehouse/documents/loc_0000000000000000", R"({"op": "delete"})", 404,
       R"({"error": "not_found"})"},
      {"file of a linked folder", "/qvl/warehouse/documents/" + id_of("theirs.txt"),
       R"({"op": "delete"})", 409, kUserFile},
      {"another op", "/qvl/warehouse/documents/" + keep, R"({"op": "rename"})", 200, "{}"},
      {"no op", "/qvl/warehouse/documents/" + keep, "{}", 200, "{}"},
      {"body not JSON", "/qvl/warehouse/documents/" + keep, "delete", 200, "{}"},
      {"longer path", "/qvl/warehouse/documents/" + keep + "/raw", R"({"op": "delete"})", 200,
       "{}"},
      {"own file, slashes and escapes around the id",
       "/qvl/warehouse/documents//%6C" + mine.substr(1) + "/", R"({"op": "delete"})",
       200, R"({"ok": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = post(c.target, c.body);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.answer);
  }
  EXPECT_FALSE(fs::exists(my() / "mine.txt"));
  // Four requests named this document without being a valid delete, and none may have touched it.
  EXPECT_EQ(test::read_file(my() / "keep.txt"), "keep");
  EXPECT_EQ(test::read_file(linked / "theirs.txt"), "theirs");
  const auto entries = names_in(home_ / ".trash");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(\d{8}-\d{6}-mine\.txt)"))) << entries[0];
  EXPECT_EQ(test::read_file(home_ / ".trash" / entries[0]), "mine");
  EXPECT_EQ(id_of("mine.txt"), "");  // gone from the next listing
}

TEST_F(Trash, SameNamesInOneSecondNeverOverwriteAnEntry) {
  // Entries that the next deletes would be named, whatever second they land in.
  const double now = wall_clock::now_seconds();
  // Names are taken for the current second and the next two, so the first delete still collides if
  // the clock ticks during the test.
  for (int s = 0; s < 3; ++s)
    put(home_ / ".trash" / trash::entry_name("a.txt", now + s), "earlier entry");
  put(my() / "a.txt", "first");
  put(my() / "Sub" / "a.txt", "second");

  const fs::path first = trash::to_trash(my() / "a.txt");
  const fs::path second = trash::to_trash(my() / "Sub" / "a.txt");
  EXPECT_NE(first, second);
  // A collision is solved by a number in brackets before the extension, so the trashed file keeps
  // its type.
  EXPECT_TRUE(std::regex_match(first.filename().string(),
                               std::regex(R"(\d{8}-\d{6}-a \(\d\)\.txt)")))
      << first;
  EXPECT_EQ(test::read_file(first), "first");
  EXPECT_EQ(test::read_file(second), "second");
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(test::read_file(home_ / ".trash" / trash::entry_name("a.txt", now + s)),
              "earlier entry");
  // Three earlier entries and two new ones.
  EXPECT_EQ(names_in(home_ / ".trash").size(), 5u);
}

TEST_F(Trash, FolderDeletes) {
  const fs::path linked = outside("Projects");
  put(linked / "plan.md", "plan");
  put(linked / "sub" / "x.txt", "x");
  const fs::path other = outside("Other");
  fs::create_directories(other);
  save_config(Json{{"folders", Json::array({Json{{"path", linked.string()}},
                                            Json{{"path", other.string()}, {"label", "Named"}}})}});
  put(my() / "Reports" / "2024" / "q1.csv", "q1");
  put(my() / "Notes" / "n.md", "n");

  struct Case {
    const char* name;
    Json body;
    int status;
    const char* answer;
  };
  // The refusals come first because they need both links and the Reports folder still in place.
  // Paths name folders as they are listed, so a linked folder goes by its label and a sub-folder
  // of the My folder by its relative path, with slashes at the ends ignored. A path of slashes
  // alone thus counts as empty and means the My folder itself.
  const Case cases[] = {
      {"no op", Json{{"path", "Reports"}}, 200, "{}"},
      {"sub-folder of a linked folder", Json{{"op", "delete"}, {"path", "Projects/sub"}}, 409,
       kUserFolder},
      {"the My folder itself", Json{{"op", "delete"}, {"path", ""}}, 409, kUserFolder},
      {"only slashes", Json{{"op", "delete"}, {"path", "//"}}, 409, kUserFolder},
      {"climbing out of the My folder", Json{{"op", "delete"}, {"path", "../.trash"}}, 409,
       kUserFolder},
      {"missing folder", Json{{"op", "delete"}, {"path", "Nothing"}}, 409, kUserFolder},
      {"a file, not a folder", Json{{"op", "delete"}, {"path", "Reports/2024/q1.csv"}}, 409,
       kUserFolder},
      {"linked folder by its label", Json{{"op", "delete"}, {"path", "/Projects/"}}, 200,
       R"({"ok": true, "unlinked": true})"},
      {"linked folder by its stored label", Json{{"op", "delete"}, {"path", "Named"}}, 200,
       R"({"ok": true, "unlinked": true})"},
      {"sub-folder of the My folder", Json{{"op", "delete"}, {"path", "Reports/2024/"}}, 200,
       R"({"ok": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = post_json("/qvl/warehouse/folders", c.body);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.answer);
  }
  EXPECT_EQ(load_config()["folders"], Json::array());
  EXPECT_EQ(test::read_file(linked / "plan.md"), "plan");  // unlinking touches no file
  EXPECT_TRUE(fs::is_directory(other));
  EXPECT_FALSE(fs::exists(my() / "Reports" / "2024"));
  EXPECT_TRUE(fs::is_directory(my() / "Reports"));
  const auto entries = names_in(home_ / ".trash");
  ASSERT_EQ(entries.size(), 1u);
  // The folder moves as one entry named after its last component, 2024, with its contents inside.
  // The two unlinked folders add no entry.
  EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(\d{8}-\d{6}-2024)"))) << entries[0];
  EXPECT_EQ(test::read_file(home_ / ".trash" / entries[0] / "q1.csv"), "q1");
  EXPECT_EQ(post("/qvl/warehouse/folders", "not json").body, "{}");
}

TEST_F(Trash, TrashOnAnotherFileSystemGetsACopyAndTheOriginalGoes) {
  struct stat a {}, b {};
  // A rename cannot cross file systems, so the test needs a trash on another device than the home.
  // It is skipped when /dev/shm is absent, not writable or on the same device.
  if (::stat(home_.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system for the trash";
  // mkdtemp writes the final name into its argument, so this must be a writable array; afterwards
  // it holds the folder's path.
  char pattern[] = "/dev/shm/vt-trash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  Environment e = env();
  e.trash = fs::path(pattern) / ".trash";
  // Only the trash location changes; the workspace home stays the fixture's, so the helpers keep
  // working.
  initialise(e);

  put(my() / "Old" / "a.txt", "a");
  put(my() / "Old" / "deep" / "b.txt", "b");
  const auto out = post_json("/qvl/warehouse/folders", Json{{"op", "delete"}, {"path", "Old"}});
  EXPECT_EQ(out.body, R"({"ok": true})");
  EXPECT_FALSE(fs::exists(my() / "Old"));
  const auto entries = names_in(e.trash);
  ASSERT_EQ(entries.size(), 1u);
  // A file two levels down shows that the copy was recursive.
  EXPECT_EQ(test::read_file(e.trash / entries[0] / "deep" / "b.txt"), "b");
  // This folder lies outside the fixture's temporary directory, so it has to be removed here.
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace vt::server
