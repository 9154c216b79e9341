/*
 * Checks folder browsing inside the home directory: plain listings, crumbs, name filters,
 * recursive name search and the refusals. Most tests build a small tree, send a GET request to
 * /qvl/local/browse and compare the JSON answer, including the order of its items. Without sub=1
 * the q text filters one folder; with it, sub-folders are searched as well and the search has
 * limits of its own. The last test calls browse::browse directly, because there it can pass those
 * limits in.
 */
#include "documents/browse.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/url.hpp"
#include "documents/workspace_files_fixture.hpp"

namespace vt::server {
namespace {

using Browse = WorkspaceFiles;

// Keeps the order of the answer, so comparing the result checks sorting as well as content.
std::vector<std::string> item_names(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& item : answer["items"]) out.push_back(item["name"]);
  return out;
}

// Values are percent-encoded so that a space or an ampersand in a path cannot break the query.
// Empty q and false sub are left out, which makes the request a plain listing.
std::string browse_target(const std::string& path, const std::string& q = "", bool sub = false) {
  std::string target("/qvl/local/browse?path=");
  target += url::percent_encode(path, "");
  if (!q.empty()) target += "&q=" + url::percent_encode(q, "");
  if (sub) target += "&sub=1";
  return target;
}

TEST(BrowseText, LowerCaseCoversLettersBeyondAscii) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Covers accented Latin and Greek letters; characters without case stay as they are, and a byte
  // that is not UTF-8 passes through unchanged.
  const Case cases[] = {
      {"Report.CSV", "report.csv"},
      {"ÄRGER Über", "ärger über"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"日本 ABC", "日本 abc"},
      {"bad \xFF byte", "bad \xFF byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(browse::lower_case(c.text), c.expected);
  }
  EXPECT_TRUE(browse::is_hidden(".git"));
  // Office lock files start with "~$"; a tilde alone does not hide a name.
  EXPECT_TRUE(browse::is_hidden("~$Budget.xlsx"));
  EXPECT_FALSE(browse::is_hidden("~backup"));
}

TEST_F(Browse, HomeListingPutsFoldersFirstAndLeavesHiddenOut) {
  put(user() / "b.txt", "12345");
  put(user() / "A.md", "a");
  put(user() / ".profile", "hidden");
  put(user() / "~$lock.docx", "hidden");
  fs::create_directories(user() / "Zeta");
  fs::create_directories(user() / "alpha");
  fs::create_directories(user() / ".config");
  // The link points to a folder but is listed among the files.
  fs::create_symlink(user() / "Zeta", user() / "link-to-zeta");

  const auto out = get("/qvl/local/browse?path=~");
  ASSERT_EQ(out.status, 200) << out.body;
  const Json answer = out.json();
  EXPECT_EQ(answer["path"], user().string());
  EXPECT_EQ(answer["home"], user().string());
  EXPECT_EQ(answer["q"], "");
  EXPECT_EQ(answer["sep"], "/");
  EXPECT_EQ(answer["crumbs"], Json::array({Json{{"name", "Home"}, {"path", user().string()}}}));
  // The workspace home (Veltrada) is one of the home directory's folders.
  EXPECT_EQ(item_names(answer), (std::vector<std::string>{"alpha", "Veltrada", "Zeta", "A.md",
                                                          "b.txt", "link-to-zeta"}));
  // Three folders and three files; the three hidden entries are not counted.
  EXPECT_EQ(answer["total"], 6);
  EXPECT_EQ(answer["partial"], false);
  // Index 4 follows the three folders and A.md, since names sort without regard to case.
  const Json& b = answer["items"][4];
  EXPECT_EQ(b, (Json{{"name", "b.txt"}, {"path", (user() / "b.txt").string()}, {"dir", false},
                     {"size", 5}}));
  EXPECT_EQ(answer["items"][5]["dir"], false);  // links are not followed
  // Checked on the raw text because the order of keys matters here: path comes first.
  EXPECT_EQ(out.body.find(R"({"path": )"), 0u);

  // An empty path means the home directory; a filter without sub lists matching names only.
  EXPECT_EQ(get("/qvl/local/browse").json()["path"], user().string());
  // The filter decodes to " AL ". It is trimmed and matched without regard to case, so alpha is
  // found, yet the answer repeats the text as it was sent.
  const Json filtered = get("/qvl/local/browse?q=%20AL%20").json();
  EXPECT_EQ(filtered["q"], " AL ");
  EXPECT_EQ(item_names(filtered), std::vector<std::string>{"alpha"});
}

TEST_F(Browse, CrumbsRunFromHomeDownToTheFolder) {
  fs::create_directories(user() / "Docs" / "2024" / "Tax");
  const Json answer = get(browse_target((user() / "Docs" / "2024" / "Tax").string())).json();
  EXPECT_EQ(answer["crumbs"],
            Json::array({Json{{"name", "Home"}, {"path", user().string()}},
                         Json{{"name", "Docs"}, {"path", (user() / "Docs").string()}},
                         Json{{"name", "2024"}, {"path", (user() / "Docs" / "2024").string()}},
                         Json{{"name", "Tax"},
                              {"path", (user() / "Docs" / "2024" / "Tax").string()}}}));
  // A tilde path is accepted, but the answer holds the absolute path.
  EXPECT_EQ(get(browse_target("~/Docs/2024")).json()["path"], (user() / "Docs" / "2024").string());
}

TEST_F(Browse, PathsOutsideHomeAreNotFound) {
  const fs::path elsewhere = outside("elsewhere");
  put(elsewhere / "secret.txt", "s");
  fs::create_symlink(elsewhere, user() / "escape");
  put(user() / "file.txt", "f");
  const char* const not_found = R"({"error": "not_found"})";
  const std::string cases[] = {
      elsewhere.string(),
      (user() / "escape").string(),         // a link that leads out of home
      "~/escape",
      (user() / ".." ).string(),
      "/",
      (user() / "missing").string(),
      (user() / "file.txt").string(),       // not a folder
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    const auto out = get(browse_target(path));
    EXPECT_EQ(out.status, 404);
    // Outside, missing and not a folder all give one answer, so a caller cannot learn from it what
    // exists outside home.
    EXPECT_EQ(out.body, not_found);
    // Searching must refuse the same paths; "secret" would match the file in the outside folder.
    EXPECT_EQ(get(browse_target(path, "secret", true)).status, 404);
  }
  EXPECT_FALSE(browse::in_home((user() / "escape").string()));
  // A path that does not exist yet still counts as in home. Existence is a separate matter, which
  // is why the same kind of path gets 404 when listed.
  EXPECT_EQ(browse::in_home("~/missing/x"), user() / "missing" / "x");
}

TEST_F(Browse, ListingsStopAt500Entries) {
  const fs::path big = user() / "big";
  fs::create_directories(big);
  // Starting at 1000 keeps the numbers at four digits, so text order is number order and the 500th
  // name is f1499.
  for (int i = 0; i < 600; ++i) put(big / std::string("f").append(std::to_string(1000 + i)), "");
  const Json answer = get(browse_target(big.string())).json();
  EXPECT_EQ(answer["items"].size(), 500u);
  // The total counts what the folder holds, not what was returned.
  EXPECT_EQ(answer["total"], 600);
  EXPECT_EQ(answer["partial"], true);
  EXPECT_EQ(answer["items"][0]["name"], "f1000");
  EXPECT_EQ(answer["items"][499]["name"], "f1499");
}

TEST_F(Browse, UnreadableFolderAnswersNoAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  fs::create_directories(user() / "locked");
  fs::permissions(user() / "locked", fs::perms::none);
  const auto out = get(browse_target((user() / "locked").string()));
  // Restored before the checks, so that the folder can be removed afterwards whatever they find.
  fs::permissions(user() / "locked", fs::perms::owner_all);
  EXPECT_EQ(out.status, 403);
  EXPECT_EQ(out.body, R"({"error": "no_access"})");
}

TEST_F(Browse, NameSearchGoesBreadthFirstAndSkipsToolAndHiddenFolders) {
  const fs::path top = user() / "work";
  put(top / "report.txt", "r");
  put(top / "Reports" / "q1 report.csv", "q");
  put(top / "Reports" / "deeper" / "REPORT-final.md", "f");
  // The report-lib folder would match, so its absence from the hits shows that node_modules is not
  // entered.
  put(top / "node_modules" / "report-lib" / "index.js", "x");
  put(top / "report_modules" / "x", "x");
  fs::create_directories(top / "node_modules_report");
  put(top / ".cache" / "report.tmp", "hidden");
  put(top / "~$report.docx", "lock");
  fs::create_directories(top / "reporting" / "node_modules");  // a hit; not searched through
  put(top / "reporting" / "node_modules" / "report.js", "x");

  const auto out = get(browse_target(top.string(), "REPORT", true));
  ASSERT_EQ(out.status, 200);
  const Json answer = out.json();
  EXPECT_EQ(answer["q"], "REPORT");
  struct Expected {
    const char* name;
    const char* in;  // nullptr: found in the searched folder itself
  };
  // Hits from different depths are merged, with folders ahead of files. That is why "q1
  // report.csv", found one level down, stands before report.txt from the searched folder itself.
  const Expected expected[] = {
      {"node_modules_report", nullptr}, {"report_modules", nullptr}, {"reporting", nullptr},
      {"Reports", nullptr},             {"q1 report.csv", "Reports"}, {"report.txt", nullptr},
      {"REPORT-final.md", "Reports/deeper"},
  };
  ASSERT_EQ(answer["items"].size(), std::size(expected)) << answer["items"].dump();
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const Json& item = answer["items"][i];
    EXPECT_EQ(item["name"], expected[i].name);
    // The in key gives the containing folder relative to the searched one, and is absent for hits
    // at the top.
    if (expected[i].in)
      EXPECT_EQ(item["in"], expected[i].in);
    else
      EXPECT_FALSE(item.contains("in"));
  }
  EXPECT_EQ(answer["items"][4]["path"], (top / "Reports" / "q1 report.csv").string());
  EXPECT_EQ(answer["total"], std::size(expected));
  EXPECT_EQ(answer["partial"], false);

  // node_modules itself is a hit when its name matches, and it is still not searched through.
  const Json modules = get(browse_target(top.string(), "node_mod", true)).json();
  // One is at the top and one inside reporting; both come before the longer name.
  EXPECT_EQ(item_names(modules), (std::vector<std::string>{"node_modules", "node_modules",
                                                           "node_modules_report"}));
  EXPECT_FALSE(modules["items"][0].contains("in"));
  EXPECT_EQ(modules["items"][1]["in"], "reporting");
}

TEST_F(Browse, NameSearchStopsAtItsBounds) {
  const fs::path top = user() / "many";
  // The names run from hit1000 to hit1249, so they sort in number order.
  for (int i = 0; i < 250; ++i) put(top / std::string("hit").append(std::to_string(1000 + i)), "");
  put(top / "sub" / "hit-below", "");
  // 250 hits in the first folder: the first 200 of them, all counted, the sub-folder unsearched.
  const Json answer = get(browse_target(top.string(), "hit", true)).json();
  EXPECT_EQ(answer["items"].size(), 200u);
  EXPECT_EQ(answer["total"], 250);
  EXPECT_EQ(answer["partial"], true);
  EXPECT_EQ(answer["items"][0]["name"], "hit1000");

  struct Case {
    const char* name;
    browse::FindLimits limits;
    std::size_t total;
    bool partial;
  };
  // The bounds take effect between folders: the first folder is finished even when 10 visits are
  // allowed or the time budget is negative, giving 250. With room to spare, the sub-folder adds
  // hit-below and the total is 251. Partial is true when a folder was left unsearched.
  const Case cases[] = {
      {"visits reached after the first folder", {1000, 10, 2.0}, 250, true},
      {"no bound reached", {1000, 100000, 2.0}, 251, false},
      {"time budget spent", {1000, 100000, -1.0}, 250, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = browse::browse(top.string(), "hit", true, c.limits);
    EXPECT_EQ(a.json["total"], c.total);
    EXPECT_EQ(a.json["partial"], c.partial);
  }
}

}  // namespace
}  // namespace vt::server
