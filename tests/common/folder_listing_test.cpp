/*
 * Fills a folder with each kind of entry and checks what FolderListing tells about it. Opening
 * gives no value unless the path is a readable folder; entries() then holds names with their own
 * types, and status() looks up one name, following a link or not as its second argument says.
 * After close() the entries remain but status() gives nothing.
 */
#include "common/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;

// What the listing should tell of one entry: its own type, and what a followed link leads to
// ('d' folder, 'f' regular file, 'p' named pipe, '-' nothing).
struct Expected {
  files::EntryType type;
  char followed;
};

// Reduces a status to one letter so that it can be compared in a table. No status, as for a
// followed link whose target is missing, gives '-', and a type outside the table gives '?'.
char kind_of(const std::optional<struct stat>& st) {
  if (!st) return '-';
  if (S_ISDIR(st->st_mode)) return 'd';
  if (S_ISREG(st->st_mode)) return 'f';
  if (S_ISFIFO(st->st_mode)) return 'p';
  return '?';
}

TEST(FolderListing, TellsEachEntryByItselfAndWhereItsLinkLeads) {
  test::TempDir dir;
  const fs::path top = dir / "top";
  fs::create_directories(top / "sub");
  test::write_file(top / "a.txt", "abc");
  test::write_file(top / ".hidden", "h");
  fs::create_symlink(top / "a.txt", top / "link-to-file");
  fs::create_symlink(top / "sub", top / "link-to-folder");
  // "gone" is never created, so following this link finds nothing, while the link itself still has
  // a status.
  fs::create_symlink(top / "gone", top / "dangling");
  // A named pipe is neither file, folder nor link, so it must come out as EntryType::other.
  ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);
  const std::map<std::string, Expected> expected = {
      {"sub", {files::EntryType::folder, 'd'}},
      {"a.txt", {files::EntryType::file, 'f'}},
      {".hidden", {files::EntryType::file, 'f'}},
      {"link-to-file", {files::EntryType::link, 'f'}},
      {"link-to-folder", {files::EntryType::link, 'd'}},
      {"dangling", {files::EntryType::link, '-'}},
      {"pipe", {files::EntryType::other, 'p'}},
  };

  const auto listing = files::FolderListing::open(top);
  ASSERT_TRUE(listing);
  std::map<std::string, Expected> seen;
  for (const auto& entry : listing->entries()) {
    SCOPED_TRACE(entry.name);
    seen[entry.name] = {entry.type, kind_of(listing->status(entry.name, true))};
    // Unfollowed, the status is the entry's own.
    const auto own = listing->status(entry.name, false);
    // This must hold for the dangling link too, since its own status does not depend on the
    // target.
    ASSERT_TRUE(own);
    EXPECT_EQ(S_ISLNK(own->st_mode), entry.type == files::EntryType::link);
  }
  ASSERT_EQ(seen.size(), expected.size()) << "every entry once, no \".\" or \"..\"";
  for (const auto& [name, want] : expected) {
    SCOPED_TRACE(name);
    // Checked before seen[name] is used, because operator[] would insert a default entry for a
    // missing name.
    ASSERT_TRUE(seen.count(name));
    EXPECT_EQ(seen[name].type, want.type);
    EXPECT_EQ(seen[name].followed, want.followed);
  }
  EXPECT_EQ(listing->status("a.txt", true)->st_size, 3);
}

TEST(FolderListing, OnlyAFolderThatCanBeReadIsListed) {
  struct Case {
    const char* name;
    const char* path;  // below the test folder
    bool listed;
  };
  const Case cases[] = {
      {"an empty folder", "empty", true},
      {"no such folder", "missing", false},
      {"a file in the folder's place", "file.txt", false},
  };
  test::TempDir dir;
  fs::create_directories(dir / "empty");
  test::write_file(dir / "file.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listing = files::FolderListing::open(dir / c.path);
    // An empty folder gives a listing without entries, whereas a missing folder or a file gives no
    // listing at all; callers can tell the two apart.
    ASSERT_EQ(listing.has_value(), c.listed);
    if (listing) {
      EXPECT_TRUE(listing->entries().empty());
    }
  }
}

TEST(FolderListing, AClosedListingKeepsItsEntriesButReadsNoStatus) {
  test::TempDir dir;
  test::write_file(dir / "a", "x");
  auto listing = files::FolderListing::open(dir.path());
  ASSERT_TRUE(listing);
  // Shows that the lookup works while the listing is open, so the failures after close() are due
  // to closing.
  ASSERT_TRUE(listing->status("a", false));
  listing->close();
  EXPECT_EQ(listing->entries().size(), 1u);
  EXPECT_FALSE(listing->status("a", false));
  EXPECT_FALSE(listing->status("a", true));
}

}  // namespace
}  // namespace vt
