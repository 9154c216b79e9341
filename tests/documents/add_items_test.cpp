/*
 * Exercises the ways things get into the workspace: uploads, paths added from the home directory,
 * new folders and sample files. Most tests post to a /qvl/local route, then compare the answer
 * with the files on disk, the scan and the saved configuration. The backup wake flag is shared
 * state that stays set once raised, so the table loops clear it before a request. Table rows run
 * in order against one workspace, and later rows often depend on what earlier ones left there.
 */
#include "documents/add_items.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/url.hpp"
#include "documents/workspace_files_fixture.hpp"

namespace vt::server {
namespace {

using AddItems = WorkspaceFiles;

TEST(UploadNames, LastComponentTrimmedOrRefused) {
  struct Case {
    const char* header;
    const char* name;  // "" when refused
  };
  // The name is percent-decoded first, then cut at the last slash or backslash, then stripped of
  // spaces and dots at both ends. So "%20.hidden.%20" becomes " .hidden. " and then "hidden",
  // while "dir%2F" leaves nothing and is refused. Control characters refuse the whole name, but a
  // byte that is not UTF-8 is replaced by U+FFFD. That literal is split in two because the b of
  // "byte" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"report.csv", "report.csv"},
      {"My%20Report%20%C3%A9t%C3%A9.pdf", "My Report été.pdf"},
      {"..%2F..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"..%5C..%5Cboot.ini", "boot.ini"},
      {"C:%5CUsers%5Cme%5Cnotes.txt", "notes.txt"},
      {"%20.hidden.%20", "hidden"},
      {"...", ""},
      {"dir%2F", ""},
      {"", ""},
      {"a%00b.txt", ""},
      {"line%0Abreak.txt", ""},
      {"tab%09.txt", ""},
      {"del%7F.txt", ""},
      {"bad%FFbyte.txt", "bad\xEF\xBF\xBD" "byte.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(add_items::upload_name(c.header), c.name);
  }
}

TEST_F(AddItems, UploadsKeepEveryFile) {
  struct Case {
    const char* header;
    std::string body;
    int status;
    Json answer;
  };
  // The first three rows reduce to the same name, so the second and third are numbered (2) and (3)
  // instead of replacing a file. The explicit length 8 keeps the leading NUL of the binary body,
  // which a plain C string would end at.
  const Case cases[] = {
      {"data.csv", "a,b\n1,2\n", 200, Json{{"ok", true}, {"name", "data.csv"}}},
      {"data.csv", "second", 200, Json{{"ok", true}, {"name", "data (2).csv"}}},
      {"..%2F..%2Fdata.csv", "third", 200, Json{{"ok", true}, {"name", "data (3).csv"}}},
      {"README", std::string("\0binary\xFF", 8), 200, Json{{"ok", true}, {"name", "README"}}},
      {"%2E%2E", "x", 400, Json{{"error", "bad_name"}}},
      {"evil%00.txt", "x", 400, Json{{"error", "bad_name"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    shared::backup_wake().clear();
    const auto out = post("/qvl/local/upload", c.body, {{"X-Filename", c.header}});
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.json(), c.answer);
    // Refused uploads have no name in their answer, so there is no stored file to look up.
    if (c.status != 200) continue;
    EXPECT_EQ(test::read_file(my() / c.answer["name"].get<std::string>()), c.body);
    EXPECT_TRUE(shared::backup_wake().is_set());
  }
  EXPECT_EQ(names_in(my()), (std::vector<std::string>{"README", "data (2).csv", "data (3).csv",
                                                      "data.csv"}));
  // The folder steps in the third name must be dropped, not followed.
  EXPECT_FALSE(fs::exists(base_.path() / "data.csv"));
  // Without the header there is no name.
  EXPECT_EQ(post("/qvl/local/upload", "x").body, R"({"error": "bad_name"})");
  // The scan lists an upload at once.
  EXPECT_FALSE(id_of("data (3).csv").empty());
}

TEST_F(AddItems, TwoUploadsOfOneNameAtOnceKeepTwoFiles) {
  constexpr int kUploads = 2;
  // A race may not show in one round, so it is repeated with a fresh name each time.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string name = "same-" + std::to_string(round) + ".bin";
    std::vector<std::thread> threads;
    std::vector<std::string> stored(kUploads);
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < kUploads; ++i)
      threads.emplace_back([&, i] {
        // The bodies differ by thread, all a or all b, so a lost or mixed-up file can be told from
        // its contents.
        const std::string body(100000, static_cast<char>('a' + i));
        const auto out = add_items::upload(name, body);
        // Each thread writes its own element of a vector that is already full size, so no lock is
        // needed.
        stored[i] = out.json["name"];
      });
    for (auto& t : threads) t.join();
    EXPECT_NE(stored[0], stored[1]);
    std::set<std::string> contents;
    for (const auto& s : stored) contents.insert(test::read_file(my() / s));
    // Different names could still hold the same bytes; two distinct contents prove that neither
    // upload was lost.
    EXPECT_EQ(contents.size(), 2u);
  }
}

TEST_F(AddItems, AddingCopiesFilesAndLinksFolders) {
  put(user() / "report.csv", "r");
  // A time thirty days back cannot be confused with the moment of copying.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(user() / "report.csv", old_time);
  fs::create_directories(user() / "Projects" / "sub");
  // This link stays inside home and leads to a folder that is also added directly, so both must
  // count as one folder.
  fs::create_symlink(user() / "Projects", user() / "projects-link");
  put(outside("elsewhere.txt"), "not in home");
  fs::create_symlink(outside("elsewhere.txt"), user() / "escape.txt");
  // An unrelated setting, to show that adding a folder keeps the rest of the configuration.
  save_config(Json{{"ai", Json{{"model", "m"}}}});

  struct Case {
    const char* name;
    std::string body;
    int status;
    Json answer;
  };
  // The first full row adds 2: the report is copied and Projects is linked, while the link to the
  // same folder and the number 7 add nothing. The next row adds 1, because the report is copied
  // again as "report (2).csv" but the folder is already known. Paths that lead out of home or do
  // not exist are passed over without failing the request.
  const Case cases[] = {
      {"not JSON", "nope", 400, Json{{"error", "bad_json"}}},
      {"nothing to add", "{}", 200, Json{{"ok", true}, {"added", 0}}},
      {"a file and a folder, the folder twice",
       Json{{"paths", Json::array({"~/report.csv", "~/Projects", "~/projects-link", 7})}}.dump(), 200,
       Json{{"ok", true}, {"added", 2}}},
      {"the file again, the folder already linked",
       Json{{"paths", Json::array({(user() / "report.csv").string(), "~/Projects"})}}.dump(), 200,
       Json{{"ok", true}, {"added", 1}}},
      {"outside home, through a link out of it, missing",
       Json{{"paths", Json::array({outside("elsewhere.txt").string(), "~/escape.txt", "~/missing.txt"})}}
           .dump(),
       200, Json{{"ok", true}, {"added", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shared::backup_wake().clear();
    const auto out = post("/qvl/local/add", c.body);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.json(), c.answer);
    if (c.status == 200) {
      // The flag is raised even when the answer says that 0 items were added.
      EXPECT_TRUE(shared::backup_wake().is_set());
    }
  }
  EXPECT_EQ(names_in(my()), (std::vector<std::string>{"report (2).csv", "report.csv"}));
  EXPECT_EQ(fs::last_write_time(my() / "report.csv"), old_time);
  EXPECT_EQ(fs::last_write_time(my() / "report (2).csv"), old_time);
  const Json cfg = load_config();
  // One entry, with the folder's real path and its last component as the label.
  EXPECT_EQ(cfg["folders"], Json::array({Json{{"path", (user() / "Projects").string()},
                                              {"label", "Projects"}}}));
  EXPECT_EQ(cfg["ai"]["model"], "m");
  // The linked folder's contents appear in the scan under its label, though nothing was copied.
  EXPECT_NE(std::find(scan()->folders.begin(), scan()->folders.end(), "Projects/sub"),
            scan()->folders.end());
}

TEST_F(AddItems, NewFolders) {
  // A plain file holding the name makes creation fail, which is the 500 row below.
  put(my() / "taken.txt", "file");
  struct Case {
    const char* name;
    std::string body;
    int status;
    Json answer;
  };
  // Unlike an upload name, a name with a separator is refused, not cut to its last part. Outer
  // spaces are trimmed, so "  Projects 2024 " and "Projects 2024" are one folder, and asking for
  // it again succeeds.
  const Case cases[] = {
      {"not JSON", "{", 400, Json{{"error", "bad_json"}}},
      {"no name", "{}", 400, Json{{"error", "bad_name"}}},
      {"only spaces", Json{{"name", "   "}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"a path", Json{{"name", "a/b"}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"a Windows path", Json{{"name", "a\\b"}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"dot", Json{{"name", "."}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"dot dot", Json{{"name", ".."}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"hidden", Json{{"name", ".secret"}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"NUL", Json{{"name", std::string("a\0b", 3)}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"control character", Json{{"name", "a\x1b"}}.dump(), 400, Json{{"error", "bad_name"}}},
      {"a name", Json{{"name", "  Projects 2024 "}}.dump(), 200, Json{{"ok", true}}},
      {"the same again", Json{{"name", "Projects 2024"}}.dump(), 200, Json{{"ok", true}}},
      {"a file's name", Json{{"name", "taken.txt"}}.dump(), 500, Json{{"error", "failed"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shared::backup_wake().clear();
    const auto out = post("/qvl/local/mkdir", c.body);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.json(), c.answer);
    EXPECT_EQ(shared::backup_wake().is_set(), c.status == 200);
  }
  EXPECT_EQ(names_in(my()), (std::vector<std::string>{"Projects 2024", "taken.txt"}));
  EXPECT_EQ(test::read_file(my() / "taken.txt"), "file");
  const auto folders = scan()->folders;
  EXPECT_NE(std::find(folders.begin(), folders.end(), "Projects 2024"), folders.end());
}

TEST_F(AddItems, SamplesAreCopiedOnce) {
  auto out = post("/qvl/local/sample", "");
  EXPECT_EQ(out.body, R"({"ok": true, "added": 0, "folder": "Sample files"})");  // no source

  const fs::path samples = env().samples;
  put(samples / "b.json", "{}");
  put(samples / "a.csv", "x,y");
  put(samples / "c.md", "# c");
  fs::create_directories(samples / "folder");
  // Already present with other contents, so just a.csv and b.json are copied and the count is 2.
  // The sub-folder of the samples is not copied either.
  put(my() / "Sample files" / "c.md", "my edited copy");
  out = post("/qvl/local/sample", "");
  EXPECT_EQ(out.body, R"({"ok": true, "added": 2, "folder": "Sample files"})");
  EXPECT_EQ(names_in(my() / "Sample files"), (std::vector<std::string>{"a.csv", "b.json", "c.md"}));
  EXPECT_EQ(test::read_file(my() / "Sample files" / "c.md"), "my edited copy");
  // Unlike uploads and added paths, copying samples does not wake the backup.
  EXPECT_FALSE(shared::backup_wake().is_set());
  EXPECT_FALSE(id_of("a.csv").empty());
  EXPECT_EQ(post("/qvl/local/sample", "").json()["added"], 0);
}

TEST(SampleFiles, TheProgramShipsACsvANoteAndAJsonFile) {
  std::set<std::string> formats;
  for (const auto& e : fs::directory_iterator(fs::path(VT_SOURCE_DIR) / "samples")) {
    const std::string text = test::read_file(e.path());
    // Guards against an empty or stub sample being shipped.
    EXPECT_GT(text.size(), 100u) << e.path();
    formats.insert(e.path().extension());
    if (e.path().extension() == ".json") {
      EXPECT_FALSE(Json::parse(text).empty());
    }
  }
  // The set must match exactly, so a sample of another type needs a change here too.
  EXPECT_EQ(formats, (std::set<std::string>{".csv", ".json", ".md"}));
}

}  // namespace
}  // namespace vt::server
