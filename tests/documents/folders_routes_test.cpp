/*
 * Checks how folders get linked to the workspace: the label of an entry, then the
 * /qvl/local/folders route that lists, links and unlinks. The route tests work on the fixture's
 * temporary home, with folders made on disk and entries in the saved config as input. A successful
 * POST answers with the new list, which is compared with the expected one and, at the end, with
 * the config or the document scan.
 */
#include "documents/folders_routes.hpp"

#include <gtest/gtest.h>

#include "documents/workspace_files_fixture.hpp"

namespace vt::server {
namespace {

using LinkedFolders = WorkspaceFiles;

// A non-empty label wins; otherwise the part after the last slash is used, or the whole path when
// that part is empty, as in /home/u/.
TEST(LinkedFolderLabels, LastComponentElseTheWholePath) {
  struct Case {
    Json entry;
    const char* label;
  };
  const Case cases[] = {
      {{{"path", "/home/u/Projects"}}, "Projects"},
      {{{"path", "/home/u/Projects"}, {"label", "Work"}}, "Work"},
      {{{"path", "/home/u/Projects"}, {"label", ""}}, "Projects"},
      {{{"path", "/"}}, "/"},
      {{{"path", "/home/u/"}}, "/home/u/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    EXPECT_EQ(folders_routes::entry_label(c.entry), c.label);
  }
}

TEST_F(LinkedFolders, ListingShowsLinksHomeAndSuggestions) {
  fs::create_directories(user() / "Documents");
  fs::create_directories(user() / "Downloads");
  auto answer = get("/qvl/local/folders").json();
  // The home given here is the workspace folder, not the user's home directory. Desktop is not
  // suggested because it does not exist yet.
  EXPECT_EQ(answer, (Json{{"folders", Json::array()},
                          {"home", home_.string()},
                          {"suggested", Json::array({(user() / "Documents").string(),
                                                     (user() / "Downloads").string()})}}));
  fs::create_directories(user() / "Desktop");
  const Json links = Json::array({Json{{"path", "/somewhere"}, {"label", "somewhere"}}});
  save_config(Json{{"folders", links}, {"ai", Json::object()}});
  answer = get("/qvl/local/folders").json();
  EXPECT_EQ(answer["folders"], links);
  // Desktop takes index 1, where Downloads stood before, so the order is not alphabetical: that
  // would put Desktop first.
  EXPECT_EQ(answer["suggested"][1], (user() / "Desktop").string());
}

TEST_F(LinkedFolders, LinkingAndUnlinkingByPath) {
  const fs::path projects = user() / "Projects";
  fs::create_directories(projects);
  fs::create_symlink(projects, user() / "projects-link");
  const fs::path elsewhere = outside("Elsewhere");  // outside home: still allowed here
  fs::create_directories(elsewhere);
  put(user() / "file.txt");
  save_config(Json{{"pipelines", Json::array({1})}});

  const Json projects_entry{{"path", projects.string()}, {"label", "Projects"}};
  const Json elsewhere_entry{{"path", elsewhere.string()}, {"label", "Elsewhere"}};
  struct Case {
    const char* name;
    std::string body;
    int status;
    Json answer;
  };
  // The cases share one config and run in order, so each expected list builds on the earlier ones.
  // Linking the same folder again adds nothing, and a removal that matches nothing still answers
  // 200 with the list unchanged.
  const Case cases[] = {
      {"not JSON", "{", 400, Json{{"error", "bad_json"}}},
      {"no path", "{}", 400, Json{{"error", "not_a_folder"}}},
      {"a file", Json{{"path", "~/file.txt"}}.dump(), 400, Json{{"error", "not_a_folder"}}},
      {"a missing folder", Json{{"path", "~/nothing"}}.dump(), 400,
       Json{{"error", "not_a_folder"}}},
      {"link by ~", Json{{"path", "~/Projects"}}.dump(), 200,
       Json{{"ok", true}, {"folders", Json::array({projects_entry})}}},
      {"the same folder through a link", Json{{"path", (user() / "projects-link").string()}}.dump(),
       200, Json{{"ok", true}, {"folders", Json::array({projects_entry})}}},
      {"outside home", Json{{"path", elsewhere.string() + "/"}}.dump(), 200,
       Json{{"ok", true}, {"folders", Json::array({projects_entry, elsewhere_entry})}}},
      {"remove through a link", Json{{"path", "~/projects-link"}, {"remove", true}}.dump(), 200,
       Json{{"ok", true}, {"folders", Json::array({elsewhere_entry})}}},
      {"remove what is not linked", Json{{"path", "~/Projects"}, {"remove", true}}.dump(), 200,
       Json{{"ok", true}, {"folders", Json::array({elsewhere_entry})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = post("/qvl/local/folders", c.body);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.json(), c.answer);
  }
  const Json cfg = load_config();
  EXPECT_EQ(cfg["folders"], Json::array({elsewhere_entry}));
  EXPECT_EQ(cfg["pipelines"], Json::array({1}));  // other keys survive
}

TEST_F(LinkedFolders, AFolderDeletedFromDiskCanStillBeUnlinked) {
  const fs::path gone = user() / "Gone";
  fs::create_directories(gone / "inner");
  ASSERT_EQ(post_json("/qvl/local/folders", Json{{"path", gone.string()}}).status, 200);
  put(gone / "inner" / "doc.txt", "d");
  // Listing the document while the folder exists lets the last check show that unlinking reaches
  // the scan too, not just the config.
  EXPECT_FALSE(id_of("doc.txt").empty());
  fs::remove_all(gone);

  // The path can no longer be resolved on disk, so the entry has to be found by the path text
  // alone.
  const auto out = post_json("/qvl/local/folders", Json{{"path", gone.string()}, {"remove", true}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.json()["folders"], Json::array());
  EXPECT_EQ(load_config()["folders"], Json::array());
  EXPECT_EQ(scan()->folders, std::vector<std::string>{});
}

}  // namespace
}  // namespace vt::server
