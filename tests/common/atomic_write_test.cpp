/*
 * Checks that replacing a file through a temporary one leaves the right content, the right
 * permission bits and nothing else in the folder. Two rules for an existing target are compared:
 * keep uses its mode as it is, while narrow can only take bits away. File modes depend on the
 * umask, which belongs to the whole process, so the mode tables set it first and put it back
 * afterwards.
 */
#include "common/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "config.json";
  test::write_file(target, "old");
  write_file_atomic(target, "new", 0600, ExistingMode::narrow);
  EXPECT_EQ(test::read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The target must be the only entry; a temporary file left behind would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // The mask 07777 includes the set-id and sticky bits, so an unexpected one would show up as a
  // difference.
  return st.st_mode & 07777;
}

// A replaced file once took the writer's mode: a note the user had made owner-only became
// readable by everybody at its next save.
TEST(AtomicWrite, AReplacedFileKeepsItsModeAndANewFileTakesTheOneAsked) {
  // Under keep, asked counts only for a new file. Under narrow, the result has the bits that both
  // modes share: 0666 with 0600 gives 0600, and 0400 with 0600 stays 0400.
  struct Case {
    const char* name;
    std::optional<mode_t> existing;  // the target's mode before the write; none: no target
    mode_t asked;
    ExistingMode rule;
    mode_t expected;
  };
  const Case cases[] = {
      {"new file", std::nullopt, 0644, ExistingMode::keep, 0644},
      {"new owner-only file", std::nullopt, 0600, ExistingMode::keep, 0600},
      {"owner-only file kept so", 0600, 0644, ExistingMode::keep, 0600},
      {"group-readable file kept so", 0640, 0600, ExistingMode::keep, 0640},
      {"owner-only file under the narrow rule", 0600, 0600, ExistingMode::narrow, 0600},
      {"wide file narrowed", 0666, 0600, ExistingMode::narrow, 0600},
      {"read-only file stays read-only", 0400, 0600, ExistingMode::narrow, 0400},
  };
  // A fixed umask makes the table independent of the environment; 022 removes nothing from 0644 or
  // 0600.
  const mode_t old_umask = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto target = dir / "note.md";
    if (c.existing) {
      test::write_file(target, "old");
      // Set after writing, since the mode of a newly created file is subject to the umask.
      ASSERT_EQ(chmod(target.c_str(), *c.existing), 0);
    }
    write_file_atomic(target, "new", c.asked, c.rule);
    EXPECT_EQ(test::read_file(target), "new");
    EXPECT_EQ(mode_of(target), c.expected);
  }
  umask(old_umask);
}

// A crashed writer whose process id comes back must not block every later save.
TEST(AtomicWrite, TemporaryNamesLeftByACrashAreSkipped) {
  test::TempDir dir;
  const auto target = dir / "settings.json";
  // Must match the writer's own naming: a dot, the target's name, the process id and a number.
  // Names 0 to 59 are taken, so the writer has to go past sixty collisions.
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
    // No mode is passed here: an existing file supplies its own, and a new one gets 0600 even
    // though the umask of 0 would let wider bits through.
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
  // Parent folders are not created on the way; the caller has to make them first.
  EXPECT_THROW(write_file_atomic(dir / "no" / "such" / "file", "x"), std::system_error);
}

}  // namespace
}  // namespace vt
