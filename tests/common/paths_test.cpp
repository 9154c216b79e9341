/*
 * Checks where the program keeps its data, how a leading tilde is expanded, when a path counts as
 * inside a folder, and which modes new folders get. The answers depend on environment variables,
 * which belong to the whole process, so the tests set them through ScopedEnv and get the former
 * values back at the end of the scope. The folder test works on a real temporary directory.
 */
#include "common/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdlib>
#include <optional>

#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  // An empty optional removes the variable, which differs from setting it to an empty text.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again and not left behind empty.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Paths, ProgramDataFolderNeverFallsOnTheWorkspaceHome) {
  struct Case {
    const char* name;
    std::optional<std::string> local_app_data;
    std::optional<std::string> xdg_data_home;
    std::string expected;
  };
  const Case cases[] = {
      {"LOCALAPPDATA wins", "/data/local", "/data/xdg", "/data/local/Veltrada"},
      {"XDG_DATA_HOME next", std::nullopt, "/data/xdg", "/data/xdg/Veltrada"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, "rel", "/home/u/.local/share/Veltrada"},
      {"default", std::nullopt, std::nullopt, "/home/u/.local/share/Veltrada"},
  };
  ScopedEnv home("HOME", "/home/u");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These two end with each round, so no row sees the variables of the row before.
    ScopedEnv a("LOCALAPPDATA", c.local_app_data);
    ScopedEnv b("XDG_DATA_HOME", c.xdg_data_home);
    EXPECT_EQ(paths::program_data_dir(), c.expected);
  }
}

TEST(Paths, TildeAndConfinement) {
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(paths::expand_tilde("~"), "/home/u");
  EXPECT_EQ(paths::expand_tilde("~/Veltrada"), "/home/u/Veltrada");
  EXPECT_EQ(paths::expand_tilde("/abs/~x"), "/abs/~x");
  EXPECT_EQ(paths::expand_tilde("~other"), "~other");
  EXPECT_TRUE(paths::is_within("/a/b", "/a/b"));
  EXPECT_TRUE(paths::is_within("/a/b", "/a/b/c"));
  // The folder name must match whole: "/a/bc" starts with the same characters as "/a/b" but is its
  // neighbour.
  EXPECT_FALSE(paths::is_within("/a/b", "/a/bc"));
  EXPECT_FALSE(paths::is_within("/a/b", "/a"));
  // The root already ends in a slash, so a check that appends one to the folder would look for
  // "//" and miss.
  EXPECT_TRUE(paths::is_within("/", "/x"));
}

TEST(Paths, TildeNamesTheOwnHomeAndOtherUsersOnlyWhenAsked) {
  ScopedEnv home("HOME", "/home/u");
  const passwd* root = getpwnam("root");
  ASSERT_NE(root, nullptr);
  // Copied at once, because getpwnam returns storage that a later lookup may overwrite.
  const std::string root_home = root->pw_dir;
  struct Case {
    const char* path;
    paths::TildeUsers users;
    std::string expected;
  };
  // With TildeUsers::own a user name after the tilde stays as written. With any it is looked up,
  // and an unknown user leaves the path unchanged. A tilde further inside a path has no meaning.
  const Case cases[] = {
      {"~", paths::TildeUsers::any, "/home/u"},
      {"~/data/in.csv", paths::TildeUsers::any, "/home/u/data/in.csv"},
      {"~root", paths::TildeUsers::own, "~root"},
      {"~root/in.csv", paths::TildeUsers::own, "~root/in.csv"},
      {"~root", paths::TildeUsers::any, root_home},
      {"~root/in.csv", paths::TildeUsers::any, root_home + "/in.csv"},
      {"~no-such-user-vt/in.csv", paths::TildeUsers::any, "~no-such-user-vt/in.csv"},
      {"", paths::TildeUsers::any, ""},
      {"in.csv", paths::TildeUsers::any, "in.csv"},
      {"/abs/~root", paths::TildeUsers::any, "/abs/~root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::expand_tilde(c.path, c.users), fs::path(c.expected));
  }
}

TEST(Paths, PrivateFoldersAreMadeForTheOwnerAndExistingOnesKeepTheirMode) {
  test::TempDir dir;
  fs::create_directory(dir / "shared");
  // Set explicitly, because the umask may have taken bits from the mode the folder was created
  // with.
  fs::permissions(dir / "shared", static_cast<fs::perms>(0755));
  paths::create_private_folders(dir / "shared" / "Claude" / "deeper");
  paths::create_private_folders(dir / "shared" / "Claude");  // again: nothing changes
  auto mode = [](const fs::path& p) { return static_cast<int>(fs::status(p).permissions()) & 0777; };
  EXPECT_EQ(mode(dir / "shared"), 0755);
  // The folder in between was created on the way to the deeper one and must be just as private.
  EXPECT_EQ(mode(dir / "shared" / "Claude"), 0700);
  EXPECT_EQ(mode(dir / "shared" / "Claude" / "deeper"), 0700);
  // A plain file in the place of a parent folder cannot be passed through, and that has to surface
  // as an exception.
  test::write_file(dir / "a-file", "x");
  EXPECT_THROW(paths::create_private_folders(dir / "a-file" / "below"), std::system_error);
}

}  // namespace
}  // namespace vt
