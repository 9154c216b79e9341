/*
 * Exercises the research library's local side against a fake vendor server: the index with its
 * copies in memory and on disk, the cached document files, and the routes for redirect, feed and
 * saving. A test sets the vendor's replies, calls functions or routes, and then checks the answers
 * and often the number of requests, since a needless fetch is a failure too. The index state lives
 * in the process and under the home folder, so the order of steps matters: replies are set before
 * the call that needs them, and `initialise` switches to a changed environment.
 */
#include "research/research_index.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "documents/document_scan.hpp"
#include "documents/documents_fixture.hpp"
#include "research/research_routes.hpp"
#include "support/gzip_data.hpp"

namespace vt::server {
namespace {

using Research = DocumentsFixture;
using research_routes::saved_file_stem;
using test::FakeReply;
using test::FakeRequest;
using test::gzip;

// The path alone selects the fake reply; the query string shows up only in the `target` of a
// recorded request.
constexpr const char* kIndexPath = "/qvl/public/research";

// Builds the smallest index the tests need, with one document. The id is pasted in unescaped, so
// it must not hold quotes or backslashes.
std::string index_body(const std::string& first_id) {
  return R"({"ok": true, "docs": [{"id": ")" + first_id +
         R"(", "name": "A paper.pdf", "format": "pdf"}], "targets": {}})";
}

// Waits (without any time limit that could fail a slow machine too early) until `done`.
template <typename F>
void wait_until(F done) {
  // 3000 rounds of 10 ms end after about 30 seconds. The function then returns normally, so the
  // caller's next check has to report the failure.
  for (int i = 0; i < 3000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(Research, FreshIndexIsFetchedOnceCompressedAndKeptOnDisk) {
  // The reply is typed as a plain byte stream, so unpacking cannot depend on a gzip content type.
  vendor_.server().on("GET", kIndexPath,
                      FakeReply::typed(200, gzip(index_body("p1")), "application/octet-stream"));
  const Json first = research_index();
  EXPECT_EQ(first["docs"][0]["id"], "p1");
  // The second call must be answered without the vendor; the request count that follows proves it.
  EXPECT_EQ(research_index(), first);
  EXPECT_EQ(vendor_.count(kIndexPath), 1u);
  EXPECT_EQ(vendor_.requests(kIndexPath)[0].target, "/qvl/public/research?lite=1&gz=1");
  // The disk copy is the unpacked JSON, although the index arrived compressed.
  const Json disk = Json::parse(test::read_file(home_ / ".cache" / "research-index.json"));
  EXPECT_EQ(disk, first);
  EXPECT_EQ(research_meta("p1").value()["name"], "A paper.pdf");
  EXPECT_EQ(research_meta("p2"), std::nullopt);

  // The route answers the same index; a plain JSON body is used as it comes.
  EXPECT_EQ(get("/qvl/public/research").json(), first);
  // Replaces the earlier reply for the same path.
  vendor_.server().on("GET", kIndexPath, FakeReply::json(index_body("p2")));
  // The argument true forces a fetch even though the index in memory is still fresh; otherwise
  // "p1" would come back.
  EXPECT_EQ(research_index(true)["docs"][0]["id"], "p2");
}

TEST_F(Research, StaleDiskIndexIsAnsweredAtOnceAndRefreshedOnce) {
  // The file is brand new, yet a refresh is expected: a copy found on disk is usable at once but
  // does not count as this hour's fetch.
  test::write_file(home_ / ".cache" / "research-index.json", index_body("old"));
  // Atomic because the reply handler raises it while the test's threads are running.
  std::atomic<int> fetches{0};
  vendor_.server().on("GET", kIndexPath, [&](const FakeRequest&) {
    ++fetches;
    return FakeReply::json(index_body("new"));
  });
  EXPECT_EQ(research_index()["docs"][0]["id"], "old");
  // Callers after the first either get the old index at once or wait for the refresh; none
  // starts another one.
  for (int i = 0; i < 5; ++i) research_index();
  // Eight callers at once try to catch a race in which two of them both decide to start the
  // refresh.
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([] { research_index(); });
  for (auto& t : callers) t.join();
  // The refresh runs behind the callers, so the new index is polled for.
  wait_until([&] { return research_index()["docs"][0]["id"] == "new"; });
  EXPECT_EQ(research_index()["docs"][0]["id"], "new");
  // One fetch for all the calls above, including the polling ones.
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(Json::parse(test::read_file(home_ / ".cache" / "research-index.json"))["docs"][0]["id"],
            "new");
}

// Resumes one character after each match, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Research, VendorDownUsesTheDiskCopyAndWaitsAnHour) {
  const fs::path disk = home_ / ".cache" / "research-index.json";
  test::write_file(disk, index_body("disk"));
  vendor_.server().on("GET", kIndexPath, FakeReply::json(R"({"error": "down"})", 503));
  // The failure notice is expected here; capturing it keeps it out of the test log and lets it be
  // counted.
  testing::internal::CaptureStderr();
  EXPECT_EQ(research_index()["docs"][0]["id"], "disk");  // at once, from the disk copy
  // Once the refresh has asked, the next call waits for it to finish.
  wait_until([&] { return vendor_.count(kIndexPath) == 1; });
  EXPECT_EQ(research_index()["docs"][0]["id"], "disk");
  EXPECT_EQ(research_index()["docs"][0]["id"], "disk");
  const std::string err = testing::internal::GetCapturedStderr();
  // Three or more calls but a single notice and a single request: a failed attempt also holds off
  // the next one.
  EXPECT_EQ(occurrences(err, "[research] index fetch failed, using cache: "), 1u) << err;
  EXPECT_EQ(vendor_.count(kIndexPath), 1u);
  // The error body must not have overwritten the good copy.
  EXPECT_EQ(Json::parse(test::read_file(disk))["docs"][0]["id"], "disk");

  // Unreachable altogether: the same disk copy.
  Environment e = env();
  // No fake vendor stands behind this address, so the connection itself fails, unlike the 503
  // above, which is a complete reply.
  e.remote = "http://127.0.0.1:9";
  initialise(std::move(e));
  testing::internal::CaptureStderr();
  // Forced, so that the fetch is really tried before the disk copy is used.
  EXPECT_EQ(research_index(true)["docs"][0]["id"], "disk");
  testing::internal::GetCapturedStderr();
}

TEST_F(Research, FailedRefreshKeepsTheIndexInMemory) {
  vendor_.server().on("GET", kIndexPath, FakeReply::json(index_body("mem")));
  research_index();
  // With the disk copy gone, memory is the only place "mem" can still come from.
  fs::remove(home_ / ".cache" / "research-index.json");
  vendor_.server().on("GET", kIndexPath, FakeReply::json("{}", 500));
  testing::internal::CaptureStderr();
  EXPECT_EQ(research_index(true)["docs"][0]["id"], "mem");
  testing::internal::GetCapturedStderr();
}

TEST_F(Research, FailedFetchesAreNeverCached) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  // Each row fails at a different stage. The first has a perfect body, so only the status can
  // reject it; the second parses but has no "docs"; the last begins with the gzip signature 1F 8B
  // and breaks while unpacking.
  const Case cases[] = {
      {"error status with an index body", FakeReply::json(index_body("bad"), 500)},
      {"an object without docs", FakeReply::json(R"({"error": "busy"})")},
      {"not JSON", FakeReply::typed(200, "<html>", "text/html")},
      {"broken gzip", FakeReply::typed(200, std::string("\x1f\x8b garbage"), "application/gzip")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir other;
    Environment e = env();
    e.home = other.path();  // a new home: no index in memory or on disk
    initialise(std::move(e));
    vendor_.server().on("GET", kIndexPath, c.reply);
    // The vendor's count runs on through all rows, so each row compares with its own starting
    // value.
    const std::size_t before = vendor_.count(kIndexPath);
    testing::internal::CaptureStderr();
    const Json answered = research_index();
    EXPECT_EQ(answered, unreachable_research_index());
    EXPECT_EQ(answered["docs"], Json::array());
    EXPECT_EQ(answered["offline"], true);  // the page says "unreachable", not "empty"
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[research] index fetch failed, using cache: "), std::string::npos);
    EXPECT_FALSE(fs::exists(other.path() / ".cache" / "research-index.json"));
    // The failure counts as this hour's fetch.
    EXPECT_EQ(research_index(), unreachable_research_index());
    // Two calls, one request.
    EXPECT_EQ(vendor_.count(kIndexPath), before + 1);
  }
}

// `docs` is the text of a JSON array and is pasted in as it stands.
void serve_index(test::FakeVendor& vendor, const std::string& docs) {
  vendor.server().on("GET", kIndexPath,
                     FakeReply::json(R"({"ok": true, "targets": {}, "docs": )" + docs + "}"));
}

TEST_F(Research, DocumentCopyIsDownloadedOnce) {
  serve_index(vendor_, R"([{"id": "d1", "name": "d1.md", "format": "md"}])");
  vendor_.server().on("GET", "/qvl/public/research/doc/d1/raw",
                      FakeReply::typed(200, "# one", "text/markdown"));
  const auto first = research_file("d1");
  ASSERT_TRUE(first);
  // The cached file is named by the bare id, without an extension; name and format come from the
  // index entry.
  EXPECT_EQ(first->path, env().cache / "d1");
  EXPECT_EQ(first->entry["name"], "d1.md");
  EXPECT_EQ(test::read_file(first->path), "# one");
  ASSERT_TRUE(research_file("d1"));
  // The second call found the file and did not download it again.
  EXPECT_EQ(vendor_.count("/qvl/public/research/doc/d1/raw"), 1u);
}

TEST_F(Research, TwoFirstOpeningsAtOnceLeaveOneWholeCopy) {
  serve_index(vendor_, R"([{"id": "big", "name": "big.txt", "format": "txt"}])");
  // 3 << 20 bytes are 3 MiB, sent below as three pieces of 1 MiB.
  const std::string content(3 << 20, 'z');
  std::atomic<int> asked{0};
  // Holds each reply back until two requests are in, which forces the overlap that this test is
  // about. If downloads ran one after the other, the wait would give up after its 30 seconds.
  vendor_.server().on("GET", "/qvl/public/research/doc/big/raw", [&](const FakeRequest&) {
    ++asked;
    // Both downloads are under way before either answers.
    wait_until([&] { return asked.load() >= 2; });
    FakeReply r = FakeReply::typed(200, "", "text/plain");
    for (int i = 0; i < 3; ++i) r.chunks.push_back(content.substr(i << 20, 1 << 20));
    return r;
  });
  // Loads the index beforehand, so that both threads go straight to the download.
  research_index();
  std::optional<ResearchFile> a, b;
  std::thread ta([&] { a = research_file("big"); });
  std::thread tb([&] { b = research_file("big"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  // Two writers sharing one file could leave a mixed or cut-off text, which this comparison would
  // show.
  EXPECT_EQ(test::read_file(a->path), content);
  // Listing the folder also reveals temporary files: only the finished copy may remain.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(env().cache))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"big"});
}

TEST_F(Research, FailedDownloadRaisesAndKeepsNothing) {
  serve_index(vendor_, R"([{"id": "x", "name": "x.pdf", "format": "pdf"}])");
  vendor_.server().on("GET", "/qvl/public/research/doc/x/raw", FakeReply::json("{}", 500));
  EXPECT_THROW(research_file("x"), std::exception);
  EXPECT_FALSE(fs::exists(env().cache / "x"));
  // No partial file either; a later call would take it for a complete copy.
  EXPECT_TRUE(fs::is_empty(env().cache));
  EXPECT_THROW(research_file("x"), std::exception);
  // Unlike the index, a failed document download is not remembered, so each call asks again.
  EXPECT_EQ(vendor_.count("/qvl/public/research/doc/x/raw"), 2u);  // tried again
}

TEST_F(Research, IdsThatAreNoPlainFileNameAreUnknown) {
  // The bad ids are listed in the index on purpose: the lookup would find them, so only the check
  // of the id itself can turn them away. Used as file names, "..", "a/b" and the like would lead
  // out of the cache folder.
  serve_index(vendor_, R"([{"id": ""}, {"id": "."}, {"id": ".."}, {"id": "a/b"},
                          {"id": "a\\b"}, {"id": "a\u0000b"}, {"id": "ok"}])");
  vendor_.server().on("GET", "/qvl/public/research/doc/ok/raw", FakeReply::typed(200, "ok", "text/plain"));
  // The id with a zero byte needs an explicit length, as a plain literal would end at "a".
  // "absent" is well formed but not in the index.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "a\\b",
                                                      std::string("a\0b", 3), "absent"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(research_file(id), std::nullopt);
  }
  EXPECT_TRUE(research_file("ok"));
  EXPECT_EQ(vendor_.server().requests().size(), 2u);  // the index and "ok" only
}

TEST_F(Research, ResearchPageRedirectsToTheVendor) {
  const auto out = get("/research?q=solar%20cells&page=2");
  EXPECT_EQ(out.status, 302);
  // The query is passed on as received: %20 stays encoded and is not turned into a blank.
  EXPECT_EQ(out.header("Location"), vendor_.base_url() + "/research?q=solar%20cells&page=2");
  EXPECT_EQ(out.body, "");
  EXPECT_EQ(get("/research").header("Location"), vendor_.base_url() + "/research");
}

TEST_F(Research, FeedListsTheNewestOfOneSection) {
  std::string docs = "[";
  // Days run through i % 28 + 1, so 40 entries give the 28th once, for i = 27, and the days 1 to
  // 12 twice.
  for (int i = 0; i < 40; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "2024-01-%02d", i % 28 + 1);
    docs += std::string(i ? ", " : "") + R"({"id": "s)" + std::to_string(i) +
            R"(", "folder": "Energy/Solar", "added": ")" + date + "\"}";
  }
  // "real" sits in a folder outside the section and belongs to it only through its `real` field.
  // "off" has the latest date of all, so it would come first if its folder counted.
  docs += R"(, {"id": "real", "folder": "Other", "real": "Energy/Wind", "updated": "2025-01-01",
              "added": "2000-01-01"},
              {"id": "off", "folder": "Health", "updated": "2030-01-01"}])";
  // Two sections share the key "energy"; only the folders of the first are used, which keeps
  // "Health" out.
  vendor_.server().on("GET", kIndexPath,
                      FakeReply::json(R"({"ok": true, "sections": [
                        {"key": "energy", "folders": ["Energy/"]},
                        {"key": "energy", "folders": ["Health"]}], "docs": )" + docs + "}"));
  const Json items = get("/qvl/local/feed?k=energy").json()["items"];
  // 41 documents match, and the feed is cut to 30.
  ASSERT_EQ(items.size(), 30u);
  EXPECT_EQ(items[0]["id"], "real");  // `updated` counts before `added`
  EXPECT_EQ(items[1]["added"], "2024-01-28");
  for (const auto& item : items) EXPECT_NE(item["id"], "off");
  // The feed makes its own request, without gz=1, so it does not go through the cached index.
  EXPECT_EQ(vendor_.requests(kIndexPath).back().target, "/qvl/public/research?lite=1");

  // An unknown or missing section key gives an empty list, not an error.
  EXPECT_EQ(get("/qvl/local/feed?k=none").body, R"({"items": []})");
  EXPECT_EQ(get("/qvl/local/feed").body, R"({"items": []})");
  testing::internal::CaptureStderr();
  // A broken reply shows at once, as the feed does not fall back on an earlier good one.
  vendor_.server().on("GET", kIndexPath, FakeReply::typed(200, "not json", "text/plain"));
  EXPECT_EQ(get("/qvl/local/feed?k=energy").status, 500);
  vendor_.server().on("GET", kIndexPath, FakeReply::json("{}", 502));
  EXPECT_EQ(get("/qvl/local/feed?k=energy").body, R"({"error": "failed"})");
  testing::internal::GetCapturedStderr();
}

TEST_F(Research, FeedSaveWritesIntoTheMyFolder) {
  const std::string doc = "/qvl/public/research/doc/";
  vendor_.server().on("GET", doc + "paper-1/raw", FakeReply::typed(200, "%PDF", "application/pdf"));
  vendor_.server().on("GET", doc + "page_2/raw", FakeReply::typed(200, "<p>", "text/html; charset=utf-8"));
  // The id is percent-encoded as a single path segment: ö becomes %C3%B6 and ':' becomes %3A.
  // These replies are found only if the encoding matches exactly.
  vendor_.server().on("GET", doc + "n%C3%B6te%3A3/raw", FakeReply::typed(200, "# n", "text/plain"));
  vendor_.server().on("GET", doc + "%2A%2A%2A/raw", FakeReply::typed(200, "# stars", "text/markdown"));
  vendor_.server().on("GET", doc + "broken/raw", FakeReply::json("{}", 500));
  scan();
  // Makes sure the listing is filled, or the later check for 0 would pass without any reset.
  ASSERT_NE(shared::scan_filled_at(), 0);

  // Of the six entries "broken" fails to download and 7 is no string; both are skipped without
  // spoiling the other four.
  const auto out = post("/qvl/local/feed/save",
                        R"({"ids": ["paper-1", "page_2", "nöte:3", "***", "broken", 7],
                            "folder": "a/b"})");
  // The extension follows the content type: parameters such as charset are ignored, and plain text
  // is stored as .md. The colon is dropped from "nöte:3", and the slash in the folder name becomes
  // a blank, so no subfolder arises.
  EXPECT_EQ(out.json(), Json({{"ok", true}, {"saved", 4}, {"folder", "a b"},
                              {"names", {"paper-1.pdf", "page_2.html", "n\xC3\xB6te3.md",
                                         saved_file_stem("***") + ".md"}}}));
  const fs::path folder = my() / "a b";
  EXPECT_EQ(test::read_file(folder / "paper-1.pdf"), "%PDF");
  EXPECT_EQ(test::read_file(folder / "page_2.html"), "<p>");
  EXPECT_EQ(test::read_file(folder / "n\xC3\xB6te3.md"), "# n");
  EXPECT_EQ(test::read_file(folder / (saved_file_stem("***") + ".md")), "# stars");
  // Nothing usable is left of "***", so a stem starting with "research-" takes its place; rfind
  // with position 0 tests just the beginning.
  EXPECT_EQ(saved_file_stem("***").rfind("research-", 0), 0u);
  // Exactly the four saved files, with nothing left over from the failed download.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
  EXPECT_EQ(shared::scan_filled_at(), 0);  // the next listing walks again

  // At most 30 ids are fetched; the default folder is "Research".
  Json many = Json::array();
  // The same id 35 times: repeats are not merged, so the limit is on entries and not on different
  // ids.
  for (int i = 0; i < 35; ++i) many.push_back("paper-1");
  const Json thirty = post("/qvl/local/feed/save", Json{{"ids", many}}.dump()).json();
  EXPECT_EQ(thirty["saved"], 30);
  EXPECT_EQ(thirty["folder"], "Research");
  EXPECT_EQ(thirty["names"][0], "paper-1.pdf");
  // The first copy has the plain name and numbering starts at (2), so the thirtieth is (30).
  EXPECT_EQ(thirty["names"][29], "paper-1 (30).pdf");
  EXPECT_TRUE(fs::exists(my() / "Research" / "paper-1.pdf"));

  // The last argument false sends the request without the token, and it is turned away before any
  // saving.
  EXPECT_EQ(post("/qvl/local/feed/save", "{}", false).body, R"({"error": "bad_token"})");
  testing::internal::CaptureStderr();
  EXPECT_EQ(post("/qvl/local/feed/save", "not json").status, 500);
  testing::internal::GetCapturedStderr();
}

// Saving into a folder that holds the user's own file of the same name once replaced it.
TEST_F(Research, FeedSaveNeverReplacesAFile) {
  const std::string doc = "/qvl/public/research/doc/";
  vendor_.server().on("GET", doc + "diary/raw", FakeReply::typed(200, "# saved", "text/markdown"));
  // The colon is dropped from the name, so "dia:ry" and "diary" both want diary.md, which the
  // user's file already holds. They end up as (2) and (3), in the order of the ids.
  vendor_.server().on("GET", doc + "dia%3Ary/raw", FakeReply::typed(200, "# other", "text/markdown"));
  const fs::path notes = my() / "Notes";
  test::write_file(notes / "diary.md", "my own words");

  // The answer names the files as stored, so the page shows where they went.
  EXPECT_EQ(post("/qvl/local/feed/save", R"({"ids": ["diary", "dia:ry"], "folder": "Notes"})").body,
            R"({"ok": true, "saved": 2, "folder": "Notes", "names": ["diary (2).md", "diary (3).md"]})");
  EXPECT_EQ(test::read_file(notes / "diary.md"), "my own words");
  EXPECT_EQ(test::read_file(notes / "diary (2).md"), "# saved");
  EXPECT_EQ(test::read_file(notes / "diary (3).md"), "# other");
  // The user's file and two saved ones, with no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), 3);
}

TEST(ResearchNames, FolderNamesAreCleaned) {
  // A run of forbidden characters becomes one blank, so nine of them between x and y give "x y".
  // Dots and blanks are cut from both ends, and when nothing remains the default "Research" is
  // used, which also disposes of "..". The last row cuts 70 characters to 60.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a b"},
      {"x\\/:*?\"<>|y", "x y"},
      {" ..Reports.. ", "Reports"},
      {"...", "Research"},
      {"..", "Research"},
      {"", "Research"},
      {"tab\there", "tab here"},
      {"0123456789012345678901234567890123456789012345678901234567890123456789",
       "012345678901234567890123456789012345678901234567890123456789"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(research_routes::clean_folder_name(in), out);
  }
  // Outside the table because its entries are C strings, which would end at the zero byte.
  EXPECT_EQ(research_routes::clean_folder_name(std::string("a\0b", 3)), "a b");
}

}  // namespace
}  // namespace vt::server
