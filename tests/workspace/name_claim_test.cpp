/*
 * Exercises claiming a free file name, on real temporary folders. A naming function turns 1, 2, 3
 * and so on into candidate names, and the write, copy and move calls take the first one that is
 * free and return the path they used. The checks look at the returned path, at the contents of
 * files that were already there, and at the full folder listing, which would reveal leftovers.
 * Races between threads and moves between file systems are covered too.
 */
#include "workspace/name_claim.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace vt::server::name_claim {
namespace {

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// Sorting is by byte: "r (2).csv" comes before "r.csv" because a space is lower than a dot.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NameClaim, NumbersGoBeforeTheLastExtension) {
  struct Case {
    const char* name;
    int n;
    const char* expected;
  };
  // Number 1 gives the plain name. Only the last extension stays behind the number, so
  // "archive.tar.gz" becomes "archive.tar (2).gz", and a name without a dot gets the number at its
  // end.
  const Case cases[] = {
      {"report.csv", 1, "report.csv"},
      {"report.csv", 2, "report (2).csv"},
      {"report.csv", 13, "report (13).csv"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 3, "README (3)"},
      {"20240102-030405-notes", 2, "20240102-030405-notes (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.n));
    EXPECT_EQ(numbered_before_extension(c.name)(c.n), c.expected);
  }
}

TEST(NameClaim, MoveNeverReplacesWhatIsThere) {
  test::TempDir dir;
  test::write_file(dir / "a", "first");
  test::write_file(dir / "b", "second");
  EXPECT_FALSE(move_if_free(dir / "a", dir / "b"));
  EXPECT_EQ(test::read_file(dir / "a"), "first");
  EXPECT_EQ(test::read_file(dir / "b"), "second");

  fs::create_directories(dir / "folder" / "inner");
  fs::create_directories(dir / "empty");
  EXPECT_FALSE(move_if_free(dir / "folder", dir / "empty"));  // a plain rename would replace it
  EXPECT_TRUE(fs::exists(dir / "folder" / "inner"));
  EXPECT_TRUE(move_if_free(dir / "folder", dir / "moved"));
  EXPECT_TRUE(fs::exists(dir / "moved" / "inner"));
}

TEST(NameClaim, TakenNamesMoveOnToTheNextNumber) {
  test::TempDir dir;
  test::write_file(dir / "out" / "r.csv", "old 1");
  test::write_file(dir / "out" / "r (2).csv", "old 2");
  // Both "r.csv" (1) and "r (2).csv" (2) exist, so the third candidate is the first free one.
  const fs::path written = write_to_free_name(dir / "out", numbered_before_extension("r.csv"), "new");
  EXPECT_EQ(written, dir / "out" / "r (3).csv");
  EXPECT_EQ(test::read_file(written), "new");
  EXPECT_EQ(test::read_file(dir / "out" / "r.csv"), "old 1");
  EXPECT_EQ(test::read_file(dir / "out" / "r (2).csv"), "old 2");
  // No temporary file is left behind.
  EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"r (2).csv", "r (3).csv", "r.csv"}));
}

TEST(NameClaim, WritersRacingForOneNameEachKeepTheirFile) {
  test::TempDir dir;
  constexpr int kWriters = 12;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread assigns its own element without a lock and the
  // vector never reallocates.
  std::vector<fs::path> written(kWriters);
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] {
      written[i] = write_to_free_name(dir.path(), numbered_before_extension("same.txt"),
                                      "content " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> contents;
  for (const auto& path : written) contents.insert(test::read_file(path));
  // Each writer's text differs, so 12 distinct contents means no two writers were given the same
  // path and none was overwritten.
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kWriters));
  // Exactly 12 entries also rules out stray temporary files.
  EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(kWriters));
}

TEST(NameClaim, CopiesKeepTheModificationTimeAndSkipTakenTargets) {
  test::TempDir dir;
  test::write_file(dir / "src.txt", "data");
  // 400 days back, so a copy stamped with the current time could not pass as equal.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(dir / "src.txt", old_time);
  fs::create_directories(dir / "to");
  const fs::path copy = copy_to_free_name(dir / "src.txt", dir / "to",
                                          numbered_before_extension("src.txt"));
  EXPECT_EQ(test::read_file(copy), "data");
  EXPECT_EQ(fs::last_write_time(copy), old_time);

  // The copy made above already holds this target name, so the call must refuse it.
  EXPECT_FALSE(copy_if_free(dir / "src.txt", copy));
  EXPECT_TRUE(copy_if_free(dir / "src.txt", dir / "to" / "other.txt"));
  EXPECT_EQ(names_in(dir / "to"), (std::vector<std::string>{"other.txt", "src.txt"}));
}

// A second file system for moves that cannot be renames; skipped where there is none.
std::optional<fs::path> other_file_system(const fs::path& than) {
  // Files on different file systems have different st_dev values, and rename cannot cross that
  // boundary. An equal device, a failed stat or an unwritable /dev/shm yields no value, and the
  // caller skips its test.
  struct stat a {}, b {};
  if (::stat(than.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0) return std::nullopt;
  if (a.st_dev == b.st_dev || ::access("/dev/shm", W_OK) != 0) return std::nullopt;
  return fs::path("/dev/shm");
}

TEST(NameClaim, MovesAcrossFileSystemsCopyThenRemove) {
  test::TempDir source;
  const auto shm = other_file_system(source.path());
  if (!shm) GTEST_SKIP() << "no second file system to move to";
  // mkdtemp replaces the X characters in place, so this has to be a writable array, and target may
  // only be built from it after the call.
  char pattern[] = "/dev/shm/vt-claim-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path target = pattern;

  test::write_file(source / "folder" / "a.txt", "A");
  test::write_file(source / "folder" / "sub" / "b.txt", "B");
  fs::create_symlink("a.txt", source / "folder" / "link");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(source / "folder" / "a.txt", old_time);
  // A plain file occupies the name "folder", so the moved directory has to become "folder (2)".
  test::write_file(target / "folder", "taken");

  const fs::path moved =
      move_to_free_name(source / "folder", target, numbered_before_extension("folder"));
  EXPECT_EQ(moved, target / "folder (2)");
  EXPECT_FALSE(fs::exists(source / "folder"));
  EXPECT_EQ(test::read_file(moved / "a.txt"), "A");
  EXPECT_EQ(test::read_file(moved / "sub" / "b.txt"), "B");
  // read_symlink returns the stored link text, which shows that the link arrived as a link and not
  // as a copy of the file it points to.
  EXPECT_EQ(fs::read_symlink(moved / "link"), "a.txt");
  EXPECT_EQ(fs::last_write_time(moved / "a.txt"), old_time);
  EXPECT_EQ(test::read_file(target / "folder"), "taken");
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"folder", "folder (2)"}));

  test::write_file(source / "single.md", "S");
  EXPECT_EQ(move_to_free_name(source / "single.md", target, numbered_before_extension("single.md")),
            target / "single.md");
  EXPECT_FALSE(fs::exists(source / "single.md"));
  // This folder lies outside the TempDir, so it is removed by hand. The checks above use EXPECT,
  // which carries on after a failure, so the removal is still reached.
  fs::remove_all(target);
}

}  // namespace
}  // namespace vt::server::name_claim
