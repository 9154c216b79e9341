/*
 * Checks the names given to temporary files that lie beside their target, and the creation of such
 * files. A name is made from the target's name, the process id and a counter, and a Spelling
 * decides how these are joined. beside gives a name, while create_beside also opens the file and
 * moves on when a name is taken. The tests cover the spellings, uniqueness across threads,
 * leftovers in the way and a folder that does not exist.
 */
#include "common/temporary_name.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryName, EachSpellingLiesBesideItsTarget) {
  const std::string pid = std::to_string(::getpid());
  const std::string long_name(100, 'n');
  struct Case {
    const char* name;
    temporary_name::Spelling spelling;
    std::string target_name;
    std::string pattern;  // of the temporary file's name, "PID" for the process id
  };
  // The hidden spellings start with a dot and set the process id off with dots, the other two put
  // a dash before the counter. Dots are escaped because each pattern is a regular expression.
  const Case cases[] = {
      {"hidden .tmp", temporary_name::kHiddenTmp, "config.json", R"(\.config\.json\.PID\.\d+\.tmp)"},
      {"hidden .part", temporary_name::kHiddenPart, "report.csv", R"(\.report\.csv\.PID\.\d+\.part)"},
      {"hidden .part of a long name keeps 64 bytes of it", temporary_name::kHiddenPart, long_name,
       R"(\.)" + long_name.substr(0, 64) + R"(\.PID\.\d+\.part)"},
      {"ending in .part", temporary_name::kPartEnding, "paper-1", R"(paper-1\.PID-\d+\.part)"},
      {".part- inside", temporary_name::kPartInfix, "out.csv", R"(out\.csv\.part-PID-\d+)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test does not create this folder: a name can be given without touching the disk.
    const fs::path target = fs::path("/data/folder") / c.target_name;
    const fs::path temp = temporary_name::beside(target, c.spelling);
    EXPECT_EQ(temp.parent_path(), target.parent_path());
    const std::string pattern = std::regex_replace(c.pattern, std::regex("PID"), pid);
    EXPECT_TRUE(std::regex_match(temp.filename().string(), std::regex(pattern)))
        << temp.filename();
  }
}

TEST(TemporaryName, NoTwoThreadsAreGivenOneName) {
  constexpr int kThreads = 8;
  constexpr int kNames = 500;
  // Sized before the threads start and not resized after, so each thread can append to its own
  // inner vector without a lock.
  std::vector<std::vector<fs::path>> given(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&given, t] {
      for (int n = 0; n < kNames; ++n)
        given[t].push_back(temporary_name::beside("/data/settings.json", temporary_name::kHiddenTmp));
    });
  for (auto& thread : threads) thread.join();
  // A set drops duplicates, so a single repeated name among the 8 * 500 = 4000 would leave it too
  // small.
  std::set<fs::path> distinct;
  for (const auto& names : given) distinct.insert(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kNames));
}

// A crashed writer whose process id came back must not block the next one.
TEST(TemporaryName, CreatingSkipsNamesThatAreTaken) {
  test::TempDir dir;
  const fs::path target = dir / "index.json";
  // The counter goes up by one per name: the next names are known.
  const std::string first = temporary_name::beside(target, temporary_name::kPartEnding).string();
  // The last dash stands right before the counter, even if the folder's name has dashes too. For a
  // name ending in "-7.part" the stem ends with that dash, stoul stops at the dot and reads 7, and
  // next is 8.
  const std::string stem = first.substr(0, first.rfind('-') + 1);
  const unsigned long next = std::stoul(first.substr(stem.size())) + 1;
  std::set<fs::path> taken;
  // Occupies the next 60 names, 8 to 67 in that example, so creation has to get past all of them.
  for (unsigned long n = next; n < next + 60; ++n) {
    const fs::path stale = stem + std::to_string(n) + ".part";
    test::write_file(stale, "stale");
    taken.insert(stale);
  }
  const auto created = temporary_name::create_beside(target, temporary_name::kPartEnding, 0600);
  // The caller owns the descriptor and has to close it.
  ASSERT_GE(created.fd, 0) << std::strerror(errno);
  ::close(created.fd);
  EXPECT_EQ(taken.count(created.path), 0u);
  EXPECT_EQ(created.path.parent_path(), dir.path());
  // A leftover that had been reused would still hold "stale".
  EXPECT_EQ(test::read_file(created.path), "");
  struct stat st {};
  ASSERT_EQ(::stat(created.path.c_str(), &st), 0);
  // The umask can only take bits away from 0600, so group and others must have none whatever it
  // is.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "created with the mode asked for";
}

TEST(TemporaryName, CreatingInAMissingFolderFails) {
  test::TempDir dir;
  // Cleared first, so that the ENOENT below can only come from the call being tested.
  errno = 0;
  const auto created =
      temporary_name::create_beside(dir / "no" / "file", temporary_name::kHiddenTmp, 0644);
  EXPECT_EQ(created.fd, -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace vt
