/*
 * Checks how documents are opened and read through a descriptor. Places in a temporary directory
 * (a folder, a pipe, small files) are built by shared recipes, and failure_of turns a thrown
 * std::system_error into a value the tables can compare. The later tests keep a DocumentFile open
 * while its path is renamed, relinked or removed, to show that reads and real_path follow the
 * opened file and not the name.
 */
#include "formats/document_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;

// The errno and text of the std::system_error that `action` throws; nothing when it throws none.
std::optional<std::pair<int, std::string>> failure_of(const std::function<void()>& action) {
  // Only std::system_error becomes a value. Any other exception passes through and fails the test
  // by itself.
  try {
    action();
  } catch (const std::system_error& e) {
    return std::pair(e.code().value(), std::string(e.what()));
  }
  return std::nullopt;
}

// A recipe and not a path, because each case gets its own temporary directory: `make` creates the
// thing there and returns where it lies.
struct Place {
  const char* name;
  std::function<fs::path(const test::TempDir&)> make;
};

// Returns the path without creating anything.
const Place kMissing{"nothing there", [](auto& d) { return d / "missing.pdf"; }};
const Place kFolder{"a folder", [](auto& d) {
                      fs::create_directories(d / "Reports");
                      return d / "Reports";
                    }};
// Opening a pipe for reading normally blocks until a writer comes, and there is none here, so an
// open that waits would hang the test instead of failing it.
const Place kPipe{"a named pipe", [](auto& d) {
                    // ADD_FAILURE and not ASSERT, because ASSERT returns without a value and this
                    // lambda must return a path.
                    if (::mkfifo((d / "pipe").c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
                    return d / "pipe";
                  }};
const Place kEmpty{"an empty file", [](auto& d) {
                     test::write_file(d / "empty.txt", "");
                     return d / "empty.txt";
                   }};
const Place kText{"a file of ten bytes", [](auto& d) {
                    test::write_file(d / "ten.txt", "0123456789");
                    return d / "ten.txt";
                  }};

TEST(DocumentFile, OpeningRegularFilesOnlyNeverWaitsAndRefusesTheRest) {
  struct Case {
    Place place;
    std::optional<int> error;  // of opening; none when it opens
    std::uint64_t size;
  };
  // A pipe is refused with EISDIR, the same error as a folder, so callers cannot tell the two
  // apart by the code. An empty file opens normally.
  const Case cases[] = {
      {kMissing, ENOENT, 0}, {kFolder, EISDIR, 0}, {kPipe, EISDIR, 0},
      {kEmpty, std::nullopt, 0}, {kText, std::nullopt, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place.name);
    test::TempDir dir;
    const fs::path path = c.place.make(dir);
    // Stays empty unless the open succeeds, and an empty optional never equals a size, not even 0.
    std::optional<std::uint64_t> size;
    const auto failure = failure_of([&] { size = DocumentFile::open(path).size(); });
    if (c.error) {
      // ASSERT, since the lines below dereference the optional.
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->first, *c.error);
      // rfind from position 0 can match only at the start, so this checks the prefix; the system's
      // own text may follow.
      EXPECT_EQ(failure->second.rfind("cannot open the file: ", 0), 0u) << failure->second;
    } else {
      // The message is evaluated only when the check fails, that is, when there is a failure to
      // dereference.
      EXPECT_FALSE(failure) << failure->second;
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST(DocumentFile, ReadingTellsWhatWentWrong) {
  struct Case {
    Place place;
    std::optional<int> open_error;
    std::optional<int> read_error;
    std::string bytes;  // what reading up to 4 bytes gives
  };
  const Case cases[] = {
      {kMissing, ENOENT, std::nullopt, ""},
      {kEmpty, std::nullopt, std::nullopt, ""},
      {kText, std::nullopt, std::nullopt, "0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place.name);
    test::TempDir dir;
    const fs::path path = c.place.make(dir);
    // Held outside the lambda so that the opened file is still there for the read below.
    std::optional<DocumentFile> file;
    const auto open_failure = failure_of([&] { file.emplace(DocumentFile::open(path)); });
    if (c.open_error) {
      ASSERT_TRUE(open_failure);
      EXPECT_EQ(open_failure->first, *c.open_error);
      EXPECT_EQ(open_failure->second.rfind("cannot open the file: ", 0), 0u);
      continue;
    }
    ASSERT_FALSE(open_failure) << open_failure->second;
    std::string bytes;
    // Four is a maximum: the ten-byte file gives its first four bytes, and the empty file gives ""
    // without an error.
    const auto read_failure = failure_of([&] { bytes = file->read_up_to(4); });
    if (c.read_error) {
      ASSERT_TRUE(read_failure);
      EXPECT_EQ(read_failure->first, *c.read_error);
      EXPECT_EQ(read_failure->second.rfind("cannot read the file: ", 0), 0u);
    } else {
      EXPECT_FALSE(read_failure) << read_failure->second;
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(DocumentFile, ReadsGoOnWhereTheLastEndedUntilTheEnd) {
  test::TempDir dir;
  // 100004 bytes in all. The first read takes 99998, which leaves two letters and the tail, so the
  // next read gives "aatail" although 1000 bytes were asked for.
  const std::string content = std::string(100000, 'a') + "tail";
  test::write_file(dir / "long.txt", content);
  DocumentFile file = DocumentFile::open(dir / "long.txt");
  EXPECT_EQ(file.size(), content.size());
  EXPECT_EQ(file.read_up_to(99998), content.substr(0, 99998));
  EXPECT_EQ(file.read_up_to(1000), "aatail");
  // The end of the file is reported as an empty result, again and again, and not as an error.
  EXPECT_EQ(file.read_up_to(1000), "");
  char byte;
  EXPECT_EQ(file.read_some(&byte, 1), 0);
}

// Where a file really lies is told by the open descriptor: a link is followed to its target,
// and a path swapped for something else after the open changes nothing.
TEST(DocumentFile, TheRealPathIsThatOfWhatWasOpened) {
  test::TempDir dir;
  // The temporary directory may itself be reached through a link, while real_path gives resolved
  // paths, so the expected paths start from a resolved base.
  const fs::path base = fs::canonical(dir.path());
  test::write_file(base / "target.txt", "target");
  test::write_file(base / "other.txt", "other");
  fs::create_symlink(base / "target.txt", base / "link.txt");
  DocumentFile file = DocumentFile::open(base / "link.txt");
  // The link now leads to the other file. Resolving the path again would give other.txt; the
  // descriptor still belongs to target.txt.
  fs::remove(base / "link.txt");
  fs::create_symlink(base / "other.txt", base / "link.txt");
  EXPECT_EQ(file.real_path(), base / "target.txt");
  EXPECT_EQ(file.read_up_to(100), "target");

  // A file removed since it was opened has no path at all.
  DocumentFile removed = DocumentFile::open(base / "other.txt");
  fs::remove(base / "other.txt");
  // The open itself succeeded; it is the question for a path that throws.
  EXPECT_TRUE(failure_of([&] { removed.real_path(); }));
}

TEST(DocumentFile, TheDescriptorPathNamesTheOpenedFileWhateverBecomesOfItsPath) {
  test::TempDir dir;
  test::write_file(dir / "a.txt", "first");
  DocumentFile file = DocumentFile::open(dir / "a.txt");
  // A rename keeps the same file under a new name, and the next line puts a different file under
  // the old one. The descriptor path must lead to "first", and real_path must report b.txt.
  fs::rename(dir / "a.txt", dir / "b.txt");
  test::write_file(dir / "a.txt", "second");
  EXPECT_EQ(test::read_file(file.descriptor_path()), "first");
  EXPECT_EQ(file.real_path(), fs::canonical(dir / "b.txt"));
}

}  // namespace
}  // namespace vt::server
