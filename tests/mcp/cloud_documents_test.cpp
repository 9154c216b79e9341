// The cloud document list and copies, against a fake vendor web service on 127.0.0.1.
#include "mcp/cloud_documents.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ask/ask_fixtures.hpp"
#include "mcp/document_tools.hpp"

namespace vt::mcp {
namespace {

namespace fs = std::filesystem;

// Replies are registered under the full target with its query, while requests are counted by the
// path alone.
constexpr const char* kList = "/qvl/warehouse/documents?own=1";
constexpr const char* kListPath = "/qvl/warehouse/documents";

// Gives each test an empty cloud list cache, a vendor service with replies set by list(), and a
// home folder whose copies can be listed. Most tests sign in first, then prepare a reply, then
// call cloud_docs or cloud_file and look at what the service was asked.
class CloudDocuments : public server::AskFixture {
 protected:
  void SetUp() override {
    AskFixture::SetUp();
    // The list is held in the process and outlives one test, so it is dropped here and again in
    // TearDown.
    reset_cloud_cache();
  }
  void TearDown() override {
    reset_cloud_cache();
    AskFixture::TearDown();
  }
  void sign_in(const std::string& key) {
    // The key is stored with spaces before it and a line end after it. The tests expect the bare
    // key in the request header, so the reader has to trim it.
    server::update_secrets([&](Json& s) { s[server::kAccountKey] = "  " + key + "\n"; });
  }
  // A later call replaces the reply, so a test can change the answer between two fetches.
  void list(const std::string& body, int status = 200) {
    vendor_.server().on("GET", kList, test::FakeReply::json(body, status));
  }
  fs::path copies() const { return home_.path() / ".cache" / "cloud"; }
  // Names everything in the copies folder, temporary files included, so comparing with one name
  // also shows that no partial file stayed. A folder that was never made gives an empty list.
  std::vector<std::string> files_in_copies() const {
    std::vector<std::string> names;
    if (fs::exists(copies()))
      for (const auto& e : fs::directory_iterator(copies())) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(CloudCopyName, FollowsTheIdTagAndFormat) {
  // The last 16 characters, 89abcdef01234567, differ from the first 16, so a tag taken from the
  // wrong end would fail.
  const std::string hash64 = "0123456789abcdef0123456789abcdef0123456789abcdef89abcdef01234567";
  struct Case {
    const char* name;
    Json doc;
    std::string file;
  };
  // A name is the id, an underscore, the tag, a dot and the extension; the underscore stays when
  // the tag is empty. For the upload time, 2024-05-01T10:20:30Z has 20 characters, so the last 16
  // begin after the year: -05-01T10:20:30Z, then each colon becomes an underscore.
  const Case cases[] = {
      {"content hash, last 16 characters", {{"document_id", "d1"}, {"content_hash", "sha256:" + hash64}, {"format", "pdf"}},
       "d1_89abcdef01234567.pdf"},
      {"upload time when no hash, colons made underscores",
       {{"document_id", "d2"}, {"uploaded_at", "2024-05-01T10:20:30Z"}, {"format", "md"}},
       "d2_-05-01T10_20_30Z.md"},
      {"a short tag stays whole", {{"document_id", "d3"}, {"content_hash", "a:b"}, {"format", "csv"}},
       "d3_a_b.csv"},
      {"no tag", {{"document_id", "d4"}, {"format", "txt"}}, "d4_.txt"},
      {"code is stored as txt", {{"document_id", "d5"}, {"format", "code"}}, "d5_.txt"},
      {"no format is bin", {{"document_id", "d6"}}, "d6_.bin"},
      {"the hash wins over the upload time",
       {{"document_id", "d7"}, {"content_hash", "h"}, {"uploaded_at", "t"}, {"format", "md"}},
       "d7_h.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cloud_copy_name(c.doc), c.file);
  }
  // A slash in the id, format or hash could lead out of the copies folder, so it is refused and
  // not replaced as a colon is. The id with a zero byte needs an explicit length, since a plain
  // literal would end at that byte. A document without an id has no name at all.
  const Json outside[] = {
      {{"document_id", "../../config"}, {"format", "json"}},
      {{"document_id", "a"}, {"format", "/../../x"}},
      {{"document_id", "a"}, {"content_hash", "x/y"}, {"format", "md"}},
      {{"document_id", std::string("a\0b", 3)}, {"format", "md"}},
      {{"format", "md"}},
  };
  for (const auto& doc : outside) {
    SCOPED_TRACE(doc.dump());
    EXPECT_THROW(cloud_copy_name(doc), std::runtime_error);
  }
}

TEST_F(CloudDocuments, NoAccountKeyMeansNoCloudAndNoRequest) {
  // A usable list is ready, so an empty result can only come from the missing key.
  list(R"({"documents": [{"document_id": "c1"}]})");
  EXPECT_EQ(cloud_docs(), Json::array());
  EXPECT_THROW(cloud_file(Json{{"document_id", "c1"}, {"format", "md"}}), std::runtime_error);
  // Read then tries the id as a research document.
  const Json read = tool_read(Json{{"document_id", "c1"}});
  EXPECT_EQ(read["content"][0]["text"], "No such document_id.");
  // Both counts must be zero: without a key neither the list nor the file may be asked for.
  EXPECT_EQ(vendor_.count(kListPath), 0u);
  EXPECT_EQ(vendor_.count("/qvl/warehouse/documents/c1/raw"), 0u);
}

TEST_F(CloudDocuments, ListIsFetchedWithTheKeyAndKeptForAMinutePerKey) {
  sign_in("key-one");
  list(R"({"documents": [{"document_id": "c1", "name": "One"}]})");
  EXPECT_EQ(cloud_docs()[0]["name"], "One");
  // The second call is answered from the cache, which the count of one request below proves.
  EXPECT_EQ(cloud_docs()[0]["name"], "One");
  ASSERT_EQ(vendor_.count(kListPath), 1u);
  const auto first = vendor_.server().requests().back();
  EXPECT_EQ(first.target, kList);
  EXPECT_EQ(first.header("X-Api-Key"), "key-one");

  // Another account's key ignores the cached list at once.
  sign_in("key-two");
  // There is no cache reset here. The new key alone must cause a second request, or one account
  // would see the documents of another.
  list(R"({"documents": [{"document_id": "c2", "name": "Two"}]})");
  EXPECT_EQ(cloud_docs()[0]["name"], "Two");
  EXPECT_EQ(vendor_.count(kListPath), 2u);
  EXPECT_EQ(vendor_.server().requests().back().header("X-Api-Key"), "key-two");
}

TEST_F(CloudDocuments, AnswersThatAreNoListCountAsEmptyOrFail) {
  sign_in("key-one");
  struct Case {
    const char* name;
    std::string body;
    int status;
    // Whether a line in the log is expected. The caller gets an empty list in either case, so only
    // the log tells a failure from an account without documents.
    bool fails;
  };
  const Case cases[] = {
      {"empty body", "", 200, false},
      {"no documents member", R"({"ok": true})", 200, false},
      {"documents null", R"({"documents": null})", 200, false},
      {"refused key", R"({"error": "bad_key"})", 401, true},
      {"server error", "{}", 500, true},
      {"not JSON", "<html>", 200, true},
      {"documents not a list", R"({"documents": {"a": 1}})", 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the empty list of a case that succeeded could answer the next one, and its
    // reply would never be fetched.
    reset_cloud_cache();
    list(c.body, c.status);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cloud_docs(), Json::array());
    const std::string log = testing::internal::GetCapturedStderr();
    // The prefix must open the log exactly when the case counts as a failure.
    EXPECT_EQ(log.rfind("[mcp] cloud list failed: ", 0) == 0, c.fails) << log;
    // The account key must not reach the log, even when the service refuses it.
    EXPECT_EQ(log.find("key-one"), std::string::npos);
  }
}

TEST_F(CloudDocuments, AFailedFetchAnswersTheLastListOfTheSameKeyOnly) {
  sign_in("key-one");
  list(R"({"documents": [{"document_id": "c1", "name": "One"}]})");
  ASSERT_EQ(cloud_docs().size(), 1u);
  // Ages the list without dropping it, so the next call has to fetch but still has something to
  // fall back on.
  expire_cloud_cache();
  list("{}", 500);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cloud_docs()[0]["name"], "One");
  // The failure left the stale list in place, so the next call tries again.
  EXPECT_EQ(cloud_docs()[0]["name"], "One");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[mcp] cloud list failed: HTTP 500\n[mcp] cloud list failed: HTTP 500\n");
  // One good fetch and two failed ones: a failure does not renew the minute of the old list.
  EXPECT_EQ(vendor_.count(kListPath), 3u);

  // The service still fails and the kept list belongs to key-one, so key-two gets nothing instead
  // of the other account's documents.
  sign_in("key-two");
  testing::internal::CaptureStderr();
  EXPECT_EQ(cloud_docs(), Json::array());
  testing::internal::GetCapturedStderr();
}

TEST_F(CloudDocuments, CopiesAreDownloadedOnceWithTheKey) {
  sign_in("key-one");
  // The id is escaped in the address and kept as it is in the copy's name.
  const Json plain = {{"document_id", "a b"}, {"format", "txt"}};
  vendor_.server().on("GET", "/qvl/warehouse/documents/a%20b/raw",
                      test::FakeReply{200, "bytes of a b", "application/octet-stream"});
  const fs::path path = cloud_file(plain);
  EXPECT_EQ(path, copies() / "a b_.txt");
  EXPECT_EQ(test::read_file(path), "bytes of a b");
  // The copy exists now, so the same path comes back and the count below stays at one.
  EXPECT_EQ(cloud_file(plain), path);
  EXPECT_EQ(vendor_.count("/qvl/warehouse/documents/a%20b/raw"), 1u);
  EXPECT_EQ(vendor_.server().requests().back().header("X-Api-Key"), "key-one");
  EXPECT_EQ(files_in_copies(), std::vector<std::string>{"a b_.txt"});
}

TEST_F(CloudDocuments, AFailedDownloadLeavesNoCopy) {
  sign_in("key-one");
  vendor_.server().on("GET", "/qvl/warehouse/documents/gone/raw",
                      test::FakeReply::json(R"({"error": "not_found"})", 404));
  EXPECT_THROW(cloud_file(Json{{"document_id", "gone"}, {"format", "md"}}), std::runtime_error);
  EXPECT_EQ(files_in_copies(), std::vector<std::string>{});
  // The service being unreachable is a failure too.
  server::Environment e = server::env();
  // Nothing is expected to answer on this port, so the download fails before there is any HTTP
  // status.
  e.remote = "http://127.0.0.1:9";
  server::initialise(e);
  // Any standard exception will do here, as the kind raised by a failed connection is not fixed by
  // this test.
  EXPECT_THROW(cloud_file(Json{{"document_id", "gone"}, {"format", "md"}}), std::exception);
  EXPECT_EQ(files_in_copies(), std::vector<std::string>{});
}

// Regression: two writers of one missing copy each write a temporary file of their own, so
// neither can cut or mix the other's bytes.
TEST_F(CloudDocuments, ConcurrentDownloadsOfOneCopyAgree) {
  sign_in("key-one");
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i % 10);
  test::FakeReply reply{200, "", "application/octet-stream"};
  // Two halves with a pause between them keep the downloads open long enough to overlap.
  reply.chunks = {big.substr(0, 100000), big.substr(100000)};
  reply.pause = std::chrono::milliseconds(30);
  vendor_.server().on("GET", "/qvl/warehouse/documents/same/raw", reply);
  const Json doc = {{"document_id", "same"}, {"format", "txt"}};
  // The writers run on threads of their own, so they count failures in an atomic and the main
  // thread checks it after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      // An exception that left a thread function would end the whole test program, so it is
      // counted as a failure instead.
      try {
        // The file is read as soon as the path is returned: a path may only be handed out once the
        // copy is complete.
        if (test::read_file(cloud_file(doc)) != big) ++failures;
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  // One name is left after four writers, so each temporary file was renamed or removed. The number
  // of downloads is left open.
  EXPECT_EQ(files_in_copies(), std::vector<std::string>{"same_.txt"});
  EXPECT_EQ(test::read_file(copies() / "same_.txt"), big);
}

}  // namespace
}  // namespace vt::mcp
