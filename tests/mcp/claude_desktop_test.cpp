// Claude Desktop's connection through the server's own dispatch, on a settings file in a
// temporary configuration folder.
#include "mcp/claude_desktop.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "common/paths.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace vt::mcp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "page-token";
// The one answer expected for every kind of unusable file, so the page needs no case for each
// cause.
constexpr const char* kUnreadable =
    R"({"error": "unreadable", "message": "Claude Desktop's settings file couldn't be read, so it wasn't changed."})";

// A missing file gives -1, which no permission value can equal, so a comparison with a mode fails
// instead of passing by chance.
int mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

timespec mtime_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}

// Each test gets a new temporary folder, and XDG_CONFIG_HOME points into it, so the real settings
// of whoever runs the tests are never touched. The folder for the settings file doesn't exist at
// first; a test that needs one makes it.
class ClaudeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_test_environment(dir_ / "home", 9720, kToken);
    ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  fs::path config_home() const { return dir_ / "config"; }
  fs::path settings() const { return config_home() / "Claude" / "claude_desktop_config.json"; }
  // The ending is added to the whole name, giving claude_desktop_config.json.bak, rather than
  // replacing .json.
  fs::path backup() const { return settings().string() + ".bak"; }
  // Worked out from the program folder at run time, since the expected path differs from one build
  // folder to another.
  std::string command() const { return (paths::program_dir() / "veltrada-mcp").string(); }

  // Passes the page's token unless told otherwise, so a test of refusal only has to hand in a
  // wrong one.
  test::RecordingResponder connect(const std::string& token = kToken) {
    return test::dispatch(test::make_request("POST", "/qvl/local/connect-claude", 9720, token));
  }
  Json info() {
    auto answer = test::dispatch(test::make_request("GET", "/qvl/local/connect-info", 9720));
    EXPECT_EQ(answer.status, 200);
    return answer.json();
  }

  test::TempDir dir_{"vt-claude"};
};

// Follows the state from before to after: both flags are false while nothing exists, and both turn
// true once connect has made the folder and the file.
TEST_F(ClaudeDesktop, AFreshConnectionCreatesAnOwnerOnlyFileHoldingOnlyTheEntry) {
  EXPECT_EQ(info(), Json::parse(R"({"mcp_url": "http://localhost:9720/mcp",
                                   "claude_desktop": false, "claude_added": false})"));
  const auto answer = connect();
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json(), (Json{{"ok", true}, {"path", settings().string()}}));
  // Compared as text, not as parsed JSON, so the two-space indent and the missing line break at
  // the end are part of what is checked.
  EXPECT_EQ(test::read_file(settings()),
            "{\n  \"mcpServers\": {\n    \"veltrada\": {\n      \"command\": " +
                Json(command()).dump() + "\n    }\n  }\n}");
  EXPECT_EQ(mode_of(settings()), 0600);
  EXPECT_EQ(mode_of(settings().parent_path()), 0700);
  EXPECT_FALSE(fs::exists(backup())) << "there was nothing to keep";
  EXPECT_EQ(info(), Json::parse(R"({"mcp_url": "http://localhost:9720/mcp",
                                   "claude_desktop": true, "claude_added": true})"));
}

// The entry for veltrada is replaced where it stands, between files and zeta, and unknown members
// such as theme and alpha come through in their old order.
TEST_F(ClaudeDesktop, MergingKeepsEveryOtherMemberInOrderWithABackupAndTheFilesMode) {
  const std::string old_file =
      "{\"theme\": \"dark\", \"mcpServers\": {\"files\": {\"command\": \"npx\", \"args\": [\"-y\"],"
      " \"env\": {\"TOKEN\": \"s3cr\xC3\xA9t\"}}, \"veltrada\": {\"command\": \"/old/path\"},"
      " \"zeta\": {\"command\": \"z\"}}, \"alpha\": [1, 2.5, null]}";
  const std::string expected =
      "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"files\": {\n      \"command\": \"npx\",\n"
      "      \"args\": [\n        \"-y\"\n      ],\n      \"env\": {\n        \"TOKEN\": \"s3cr\\u00e9t\"\n"
      "      }\n    },\n    \"veltrada\": {\n      \"command\": " + Json(command()).dump() + "\n    },\n"
      "    \"zeta\": {\n      \"command\": \"z\"\n    }\n  },\n  \"alpha\": [\n    1,\n    2.5,\n"
      "    null\n  ]\n}";
  // Two modes, because one alone could pass by being the fixed mode of newly written files.
  for (int mode : {0600, 0644}) {
    SCOPED_TRACE(mode);
    test::write_file(settings(), old_file);
    // Clears the backup left by the round before, so the one checked below was made in this round.
    fs::remove(backup());
    fs::permissions(settings(), static_cast<fs::perms>(mode));
    // The access time comes first, then the modification time. Only the second is checked on the
    // backup, down to its 500 nanoseconds.
    const timespec old_times[2] = {{1'600'000'000, 0}, {1'600'000'100, 500}};
    // Has to follow the write above, which would otherwise set the modification time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, settings().c_str(), old_times, 0), 0);

    ASSERT_EQ(connect().status, 200);
    EXPECT_EQ(test::read_file(settings()), expected);
    EXPECT_EQ(mode_of(settings()), mode) << "a file only its owner may read stays so";
    EXPECT_EQ(test::read_file(backup()), old_file) << "the backup holds the old file byte for byte";
    EXPECT_EQ(mode_of(backup()), mode);
    EXPECT_EQ(mtime_of(backup()).tv_sec, 1'600'000'100);
    EXPECT_EQ(mtime_of(backup()).tv_nsec, 500);

    // Connecting again keeps one entry; the backup then holds the file of the first connect.
    ASSERT_EQ(connect().status, 200);
    EXPECT_EQ(test::read_file(settings()), expected);
    EXPECT_EQ(test::read_file(backup()), expected);
  }
  EXPECT_EQ(info()["claude_added"], true);
}

// Content that can't be merged gives 409, and the folder must look as it did before: same bytes,
// no backup and no leftover file. An empty file is refused too, unlike a missing one, which
// connect creates.
TEST_F(ClaudeDesktop, AnUnusableFileIsRefusedAndNothingIsTouched) {
  struct Case {
    const char* name;
    std::string content;  // "" with a folder in the file's place
    bool folder = false;
  };
  const Case cases[] = {
      {"a list", "[]"},
      {"null", "null"},
      {"not JSON", "{\"mcpServers\": {"},
      {"not UTF-8", "{\"theme\": \"\xFF\"}"},
      {"an empty file", ""},
      {"mcpServers a list", R"({"mcpServers": []})"},
      {"mcpServers a text", R"({"mcpServers": "veltrada"})"},
      {"a folder where the file should be", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the whole folder, since the case before may have left a file, or a folder of the
    // same name, in the way.
    fs::remove_all(settings().parent_path());
    if (c.folder) {
      // Creates a folder under the settings file's own name, so the path exists but can't be read
      // as a file.
      fs::create_directories(settings());
    } else {
      test::write_file(settings(), c.content);
    }
    const auto answer = connect();
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.json(), Json::parse(kUnreadable));
    if (!c.folder) {
      EXPECT_EQ(test::read_file(settings()), c.content);
    }
    EXPECT_FALSE(fs::exists(backup()));
    // The one entry allowed is the settings file itself, or the folder in its place.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings().parent_path()),
                            fs::directory_iterator()),
              1)
        << "no temporary file either";
    const Json state = info();
    // An unreadable file still counts as a sign of Claude Desktop; only the flag for the added
    // entry stays false.
    EXPECT_EQ(state["claude_desktop"], true);
    EXPECT_EQ(state["claude_added"], false);
  }

  // A link to nowhere is Claude Desktop's too: it is not replaced.
  fs::remove_all(settings().parent_path());
  fs::create_directories(settings().parent_path());
  // The target is never created. A check that follows links would report the path as missing, and
  // the code could then take it for a fresh start and write over the link.
  fs::create_symlink(dir_ / "nowhere.json", settings());
  EXPECT_EQ(connect().status, 409);
  EXPECT_TRUE(fs::is_symlink(settings()));
}

// With a wrong token the request stops before any work on disk: not even the folder for the
// settings file is created.
TEST_F(ClaudeDesktop, OnlyThePageMayConnect) {
  const auto answer = connect("wrong-token");
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.json()["error"], "bad_token");
  EXPECT_FALSE(fs::exists(settings().parent_path()));
}

TEST_F(ClaudeDesktop, TheSettingsFileLiesInTheConfigurationFolder) {
  struct Case {
    const char* name;
    const char* xdg;  // nullptr: unset
    fs::path expected;
  };
  // The variable counts only when it holds an absolute path. Unset, empty and relative values all
  // fall back to .config under HOME.
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/xdg/conf", "/xdg/conf/Claude/claude_desktop_config.json"},
      {"unset", nullptr, "/home/u/.config/Claude/claude_desktop_config.json"},
      {"empty", "", "/home/u/.config/Claude/claude_desktop_config.json"},
      {"not absolute", "conf", "/home/u/.config/Claude/claude_desktop_config.json"},
  };
  // Copied into a string before setenv, because the pointer getenv returns may not stay valid once
  // the variable changes. HOME belongs to the whole process, so it is put back for later tests.
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/u", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Null and the empty text are separate cases: the first removes the variable, the second sets
    // it to nothing.
    if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    // Calls the function directly, since only the path is wanted; none of these folders has to
    // exist.
    EXPECT_EQ(claude_desktop_config_path(), c.expected);
  }
  ::setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace vt::mcp
