#include "documents/document_scan.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>

#include "common/crypto.hpp"
#include "documents/documents_fixture.hpp"
#include "formats/document_formats.hpp"

namespace vt::server {
namespace {

using DocumentScan = DocumentsFixture;

const DocumentRecord* find_record(const ScanResult& result, const std::string& name,
                                  const std::string& folder) {
  for (const auto& r : result.documents)
    if (r.name == name && r.folder_path == folder) return &r;
  return nullptr;
}

std::size_t count_named(const ScanResult& result, const std::string& name) {
  return std::count_if(result.documents.begin(), result.documents.end(),
                       [&](const DocumentRecord& r) { return r.name == name; });
}

// Creates `count` empty files quickly.
void make_files(const fs::path& folder, int count, const std::string& stem = "f") {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) std::ofstream(folder / (stem + std::to_string(i) + ".txt"));
}

TEST(DocumentFormat, ExtensionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.csv", "csv"},        {"a.TSV", "tsv"},    {"a.jsonl", "ndjson"}, {"a.log", "txt"},
      {"Report.MD", "md"},     {"a.markdown", "md"}, {"a.ts", "code"},     {"a.htm", "html"},
      {"a.JPEG", "image"},     {"a.mov", "video"},  {"a.aac", "audio"},    {"a.xlsx", "xlsx"},
      {"a.docx", "docx"},      {"archive.tar.gz", "other"}, {"README", "other"},
      {"a.", "other"},         {"a.xls", "other"},
  };
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(document_format(name), format);
  }
}

TEST(WalkDirs, SortsByCodePointAndSkipsHiddenAndToolFolders) {
  const std::vector<std::string> names = {"b", "node_modules", "A", ".git", "a", ".hidden",
                                          "venv", "__pycache__", "Library", "Z", "site-packages"};
  EXPECT_EQ(walk_dirs(names), (std::vector<std::string>{"A", "Z", "a", "b"}));
}

TEST_F(DocumentScan, RecordsOfMyFolderAndLinkedFolder) {
  put(my() / "Report.MD", "# hi");
  put(my() / "notes.txt", "abc");
  put(my() / "Notes" / "deep" / "data.csv", "a,b\n1,2\n");
  put(my() / "archive.tar.gz");
  put(my() / "README");
  put(my() / ".hidden.txt");
  put(my() / ".secret" / "x.txt");
  put(my() / "node_modules" / "lib.js");
  put(my() / "sub" / ".git" / "config");
  put(my() / "sub" / "venv" / "x.py");
  const fs::path docs = outside("Docs");
  put(docs / "Report.MD", "# linked");
  put(docs / "inner" / "page.html");
  link({{docs, ""}});

  const auto result = scan();
  struct Case {
    const char* name;
    const char* folder;
    const char* format;
    bool editable;
  };
  const Case cases[] = {
      {"Report.MD", "", "md", true},        {"notes.txt", "", "txt", true},
      {"data.csv", "Notes/deep", "csv", false}, {"archive.tar.gz", "", "other", false},
      {"README", "", "other", false},       {"Report.MD", "Docs", "md", false},
      {"page.html", "Docs/inner", "html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    const DocumentRecord* r = find_record(*result, c.name, c.folder);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->format, c.format);
    EXPECT_EQ(r->editable, c.editable);
  }
  EXPECT_EQ(result->documents.size(), std::size(cases));
  EXPECT_FALSE(result->partial);
  EXPECT_EQ(result->folders,
            (std::vector<std::string>{"Docs", "Docs/inner", "Notes", "Notes/deep", "sub"}));

  // The id is the SHA-1 of the walked path; the map leads back to it.
  const DocumentRecord* linked = find_record(*result, "page.html", "Docs/inner");
  const std::string walked = fs::canonical(docs).string() + "/inner/page.html";
  EXPECT_EQ(linked->document_id, "loc_" + crypto::sha1_hex(walked).substr(0, 16));
  EXPECT_EQ(result->paths.at(linked->document_id), walked);

  const Json j = to_json(*find_record(*result, "notes.txt", ""));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"document_id", "name", "filename", "format",
                                            "size_bytes", "folder_path", "status", "editable",
                                            "uploaded_at"}));
  EXPECT_EQ(j["size_bytes"], 3);
  EXPECT_EQ(j["status"], "ready");
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &t);
  EXPECT_EQ(j["uploaded_at"], today);
}

TEST_F(DocumentScan, LinksToFilesAreFollowedLinksToFoldersAreNot) {
  put(outside("target.txt"), "12345");
  put(outside("elsewhere") / "inside.txt");
  fs::create_directories(my());
  fs::create_symlink(outside("target.txt"), my() / "link.txt");
  fs::create_directory_symlink(outside("elsewhere"), my() / "folder-link");
  fs::create_symlink(outside("missing.txt"), my() / "broken.txt");

  const auto result = scan();
  const DocumentRecord* link = find_record(*result, "link.txt", "");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->size_bytes, 5u);
  EXPECT_EQ(count_named(*result, "inside.txt"), 0u);
  EXPECT_EQ(count_named(*result, "broken.txt"), 0u);
  EXPECT_TRUE(result->folders.empty());
}

TEST_F(DocumentScan, FileLimitMarksPartialAndLaterRootsGiveOnlyTheirLabel) {
  make_files(my() / "a", 15000);
  make_files(my() / "b", 5001);
  const fs::path later = outside("Later");
  make_files(later / "sub", 3);
  link({{later, "Later"}});

  testing::internal::CaptureStderr();
  const auto result = scan();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result->documents.size(), kMaxFiles);
  EXPECT_TRUE(result->partial);
  // Names sort by code point, so the one file of "b" left out is its last, f999.txt.
  EXPECT_EQ(count_named(*result, "f999.txt"), 1u);
  EXPECT_EQ(count_named(*result, "f5000.txt"), 2u);
  EXPECT_NE(std::find(result->folders.begin(), result->folders.end(), "Later"),
            result->folders.end());
  EXPECT_EQ(std::find(result->folders.begin(), result->folders.end(), "Later/sub"),
            result->folders.end());
  EXPECT_NE(err.find("[scan] partial: 20000 files in "), std::string::npos) << err;
}

TEST_F(DocumentScan, TimeBudgetIsLookedAtBeforeEachFolder) {
  put(my() / "top.txt");
  put(my() / "sub" / "inner.txt");
  const fs::path later = outside("Later");
  put(later / "x.txt");
  link({{later, "Later"}});
  testing::internal::CaptureStderr();
  // A spent budget stops every root at its first folder; the labels are still listed.
  const auto spent = walk_roots(roots(), ScanLimits{kMaxFiles, -1});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(spent->documents.empty());
  EXPECT_TRUE(spent->partial);
  EXPECT_EQ(spent->folders, std::vector<std::string>{"Later"});

  // A file limit cuts inside a folder; the next root stops at once after its label.
  testing::internal::CaptureStderr();
  const auto cut = walk_roots(roots(), ScanLimits{1, kScanBudgetSeconds});
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(cut->documents.size(), 1u);
  EXPECT_EQ(cut->documents[0].name, "top.txt");
  EXPECT_TRUE(cut->partial);
  EXPECT_EQ(cut->folders, std::vector<std::string>{"Later"});
}

TEST_F(DocumentScan, ExactlyTheLimitIsNotPartial) {
  make_files(my(), static_cast<int>(kMaxFiles));
  const auto result = scan();
  EXPECT_EQ(result->documents.size(), kMaxFiles);
  EXPECT_FALSE(result->partial);
}

TEST_F(DocumentScan, EmptyLegacyVideoFolderIsRemovedOnlyAtTheTopOfTheMyFolder) {
  fs::create_directories(my() / "Montavo" / "old" / "older");
  fs::create_directories(my() / "Kept" / "Montavo" / "empty");
  const auto first = scan();
  EXPECT_FALSE(fs::exists(my() / "Montavo"));
  EXPECT_TRUE(fs::exists(my() / "Kept" / "Montavo"));
  EXPECT_EQ(first->folders,
            (std::vector<std::string>{"Kept", "Kept/Montavo", "Kept/Montavo/empty"}));

  // Any file keeps it, a hidden one included.
  put(my() / "Montavo" / "deep" / ".keep");
  shared::reset_scan_cache();
  const auto second = scan();
  EXPECT_TRUE(fs::exists(my() / "Montavo" / "deep" / ".keep"));
  EXPECT_NE(std::find(second->folders.begin(), second->folders.end(), "Montavo"),
            second->folders.end());
  put(my() / "Montavo" / "video.mp4");
  shared::reset_scan_cache();
  EXPECT_NE(find_record(*scan(), "video.mp4", "Montavo"), nullptr);
}

TEST_F(DocumentScan, CachedForAWhileUntilReset) {
  put(my() / "one.txt");
  EXPECT_EQ(scan()->documents.size(), 1u);
  put(my() / "two.txt");
  EXPECT_EQ(scan()->documents.size(), 1u);  // from the cache
  shared::reset_scan_cache();
  EXPECT_EQ(scan()->documents.size(), 2u);
}

TEST_F(DocumentScan, LocalPathFollowsConfinementAtTheTimeOfTheCall) {
  put(my() / "sub" / "a.txt", "a");
  put(my() / "b.txt", "b");
  const auto result = scan();
  const std::string a = find_record(*result, "a.txt", "sub")->document_id;
  const std::string b = find_record(*result, "b.txt", "")->document_id;
  EXPECT_EQ(local_path(a), fs::canonical(my() / "sub" / "a.txt"));
  EXPECT_EQ(local_path("loc_0000000000000000"), std::nullopt);

  // The folder moves out of every root and a link takes its place: the walked path now
  // leads outside, so the id no longer resolves (the cache still holds it).
  fs::rename(my() / "sub", outside("moved"));
  fs::create_directory_symlink(outside("moved"), my() / "sub");
  EXPECT_EQ(local_path(a), std::nullopt);
  fs::remove(my() / "b.txt");
  EXPECT_EQ(local_path(b), std::nullopt);
}

// Only regular files (and links to them) are documents: nothing that would hold a reader is
// listed, whether it sits in the folder or a link leads to it.
TEST_F(DocumentScan, PipesSocketsAndDevicesAreNoDocuments) {
  put(my() / "real.txt", "real");
  ASSERT_EQ(::mkfifo((my() / "pipe.txt").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (my() / "sock.md").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("/dev/zero", my() / "zero.txt");
  fs::create_symlink(my() / "pipe.txt", my() / "link to pipe.txt");

  const auto result = scan();
  std::vector<std::string> names;
  for (const auto& r : result->documents) names.push_back(r.name);
  EXPECT_EQ(names, std::vector<std::string>{"real.txt"});
  ::close(sock);
}

// The file is checked after it is opened: the real path of the open descriptor must lie in a
// root, so a path swapped for a link between the walk and the read leads nowhere.
TEST_F(DocumentScan, OpeningADocumentChecksTheFileThatWasOpened) {
  put(my() / "report.txt", "mine");
  put(outside("secret.txt"), "secret");
  const std::string id = find_record(*scan(), "report.txt", "")->document_id;
  auto opened = open_local(id);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->real, fs::canonical(my() / "report.txt"));
  EXPECT_EQ(test::read_file(opened->path()), "mine");

  // Swapped for a link out of every root after the walk (the cache still lists it).
  fs::remove(my() / "report.txt");
  fs::create_symlink(outside("secret.txt"), my() / "report.txt");
  EXPECT_FALSE(open_local(id));
  // Swapped for a pipe: refused at once, without waiting for a writer.
  fs::remove(my() / "report.txt");
  ASSERT_EQ(::mkfifo((my() / "report.txt").c_str(), 0600), 0);
  EXPECT_FALSE(open_local(id));
  // What was opened before the swap keeps reading the file that was checked.
  EXPECT_EQ(test::read_file(opened->path()), "mine");
}

TEST_F(DocumentScan, AddedPathResolvesBeforeTheNextWalk) {
  put(my() / "old.txt");
  scan();
  put(my() / "Notes" / "new.md");
  const std::string path = fs::canonical(my()).string() + "/Notes/new.md";
  add_scanned_path(doc_id(path), path);
  EXPECT_EQ(local_path(doc_id(path)), fs::path(path));
  EXPECT_EQ(scan()->documents.size(), 1u);  // the listing itself waits for the next walk
}

TEST_F(DocumentScan, WorkspaceFilesNeverBecomeDocuments) {
  // Linking a folder that holds the workspace home must not list settings and secrets, nor
  // the My folder a second time.
  put(home_ / "secrets.json", "{\"account_key\": \"k\"}");
  put(home_ / "config.json.extra", "x");
  put(home_ / ".cache" / "research" / "doc1", "x");
  put(my() / "mine.txt");
  put(base_.path() / "outside.txt");
  fs::create_symlink(home_ / "secrets.json", my() / "secrets-link.json");
  link({{base_.path(), "All"}});

  const auto result = scan();
  EXPECT_EQ(count_named(*result, "mine.txt"), 1u);
  EXPECT_NE(find_record(*result, "outside.txt", "All"), nullptr);
  for (const char* name : {"secrets.json", "config.json", "config.json.extra", "doc1",
                           "secrets-link.json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(count_named(*result, name), 0u);
  }
  // A linked folder inside the home gives no documents either.
  link({{home_, "Home"}});
  EXPECT_EQ(count_named(*scan(), "secrets.json"), 0u);
  const std::string secret_id = doc_id(fs::canonical(home_).string() + "/secrets.json");
  EXPECT_EQ(local_path(secret_id), std::nullopt);
}

TEST_F(DocumentScan, LinkedLabelEqualToAMyFolderSubFolderGivesOneFolderPath) {
  put(my() / "Shared" / "a.txt");
  const fs::path other = outside("Shared");
  put(other / "b.txt");
  link({{other, ""}, {outside("gone"), "Gone"}});
  const auto result = scan();
  EXPECT_EQ(result->folders, (std::vector<std::string>{"Shared"}));
  EXPECT_NE(find_record(*result, "a.txt", "Shared"), nullptr);
  EXPECT_NE(find_record(*result, "b.txt", "Shared"), nullptr);
  ASSERT_EQ(roots().size(), 2u);  // the missing folder is no root
  EXPECT_EQ(roots()[1].label, "Shared");
}

}  // namespace
}  // namespace vt::server
