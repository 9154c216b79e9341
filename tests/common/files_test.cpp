/*
 * Puts different things at a path and checks that three readers agree on what they find.
 * try_read_file tells read, absent and unreadable apart and gives the error code,
 * read_file_if_readable reduces both failures to no value, and read_file throws. Each case builds
 * its path in a fresh folder, then goes through all three.
 */
#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(Files, EveryReaderFollowsOneRuleForAbsentAndUnreadable) {
  struct Case {
    const char* name;
    // Runs inside the loop, once the case's folder exists, and may return a path where nothing was
    // created.
    std::function<fs::path(const test::TempDir&)> make;  // gives the path to read
    files::ReadState state;
    std::string text;  // when read
    int error;         // when not read
  };
  // 200,004 bytes with a NUL near the end: a reader that stops after one buffer or treats the
  // content as a C string would lose the tail. The NUL is added as a counted string because a
  // plain literal would end at it.
  const std::string big = std::string(200000, 'x') + std::string(1, '\0') + "end";
  const Case cases[] = {
      {"a file", [](auto& d) { test::write_file(d / "a.txt", "abc"); return d / "a.txt"; },
       files::ReadState::read, "abc", 0},
      {"an empty file", [](auto& d) { test::write_file(d / "e", ""); return d / "e"; },
       files::ReadState::read, "", 0},
      {"more than one read's worth, a NUL byte inside",
       [&](auto& d) { test::write_file(d / "big", big); return d / "big"; },
       files::ReadState::read, big, 0},
      {"a link to a file",
       [](auto& d) {
         test::write_file(d / "real", "linked");
         fs::create_symlink(d / "real", d / "link");
         return d / "link";
       },
       files::ReadState::read, "linked", 0},
      {"nothing there", [](auto& d) { return d / "missing.json"; }, files::ReadState::absent, "",
       ENOENT},
      {"a dangling link",
       [](auto& d) {
         fs::create_symlink(d / "gone", d / "dangling");
         return d / "dangling";
       },
       files::ReadState::absent, "", ENOENT},
      {"a path through a file",
       [](auto& d) { test::write_file(d / "plain", "x"); return d / "plain" / "inner"; },
       files::ReadState::absent, "", ENOTDIR},
      {"a folder in the file's place",
       [](auto& d) { fs::create_directories(d / "config.json"); return d / "config.json"; },
       files::ReadState::unreadable, "", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = c.make(dir);

    const files::FileRead got = files::try_read_file(path);
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.error.value(), c.error);

    // An empty file must still give a value holding "", which differs from no value.
    EXPECT_EQ(files::read_file_if_readable(path),
              c.state == files::ReadState::read ? std::optional(c.text) : std::nullopt);

    if (c.state == files::ReadState::read) {
      EXPECT_EQ(files::read_file(path), c.text);
      continue;
    }
    try {
      files::read_file(path);
      // ADD_FAILURE records the problem without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "read_file gave content";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_NE(std::string(e.what()).find("cannot read " + path.string()), std::string::npos)
          << e.what();
    }
  }
}

TEST(Files, AFileWithoutReadPermissionIsUnreadable) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  test::TempDir dir;
  test::write_file(dir / "secret", "x");
  // Mode 0200 lets the owner write but not read, so the file exists and yet opening it for reading
  // fails. That must be reported as unreadable, not absent.
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0200), 0);
  const files::FileRead got = files::try_read_file(dir / "secret");
  EXPECT_EQ(got.state, files::ReadState::unreadable);
  EXPECT_EQ(got.error, std::errc::permission_denied);
}

}  // namespace
}  // namespace vt
