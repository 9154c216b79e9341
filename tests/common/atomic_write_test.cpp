#include "common/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "config.json";
  test::write_file(target, "old");
  write_file_atomic(target, "new", 0600);
  EXPECT_EQ(test::read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A crashed writer whose process id comes back must not block every later save.
TEST(AtomicWrite, TemporaryNamesLeftByACrashAreSkipped) {
  test::TempDir dir;
  const auto target = dir / "settings.json";
  const std::string stem = ".settings.json." + std::to_string(getpid()) + ".";
  for (int n = 0; n < 60; ++n) test::write_file(dir / (stem + std::to_string(n) + ".tmp"), "torn");
  write_file_atomic(target, "{}");
  EXPECT_EQ(test::read_file(target), "{}");
}

TEST(AtomicWrite, KeepingTheModeKeepsTheReplacedFilesBitsWhateverTheUmask) {
  struct Case {
    const char* name;
    int existing_mode;  // -1: no file yet
    mode_t expected;
  };
  const Case cases[] = {
      {"a file only its owner may read stays so", 0600, 0600},
      {"a readable file stays readable", 0644, 0644},
      {"an unusual mode is kept", 0640, 0640},
      {"a new file is for its owner only", -1, 0600},
  };
  const mode_t old_umask = ::umask(0);  // a umask that would widen nothing it is not asked to
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto target = dir / "claude.json";
    if (c.existing_mode >= 0) {
      test::write_file(target, "old");
      fs::permissions(target, static_cast<fs::perms>(c.existing_mode));
    }
    write_file_atomic_keeping_mode(target, "new");
    EXPECT_EQ(test::read_file(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected);
  }
  ::umask(old_umask);
}

TEST(AtomicWrite, AMissingFolderIsAnError) {
  test::TempDir dir;
  EXPECT_THROW(write_file_atomic(dir / "no" / "such" / "file", "x"), std::system_error);
}

}  // namespace
}  // namespace vt
