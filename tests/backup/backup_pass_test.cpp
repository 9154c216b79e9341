/*
 * Calls backup passes directly against the fake vendor and checks which files go out, what the
 * state file remembers and what the report says. A test writes files, sets the selection, runs
 * backup_once and compares the vendor's recorded requests. The state file and the report carry
 * over from one pass to the next within a test, so later expectations build on earlier passes.
 */
#include "backup/backup_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "backup/backup_fixture.hpp"
#include "backup/backup_state.hpp"
#include "common/files.hpp"
#include "common/json_io.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

// Uploads are compared without regard to order, but a file sent twice still shows, which a plain
// set would hide.
std::multiset<std::string> as_set(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

using BackupPass = BackupFixture;

TEST_F(BackupPass, FirstPassSendsTheSelectionAndTheNextOnlyWhatChanged) {
  write("Reports/2024.csv", "a,b\n");
  write("Reports/q1/sales.csv", "1,2\n");
  write("Reports/.hidden", "secret");
  write("Reports/.git/config", "x");
  write("Reports/empty.txt", "");
  write("Notes/todo.txt", "not chosen");
  select({"Reports/"});

  backup::backup_once();
  EXPECT_EQ(as_set(vendor_.uploaded_paths()),
            (std::multiset<std::string>{"Reports/2024.csv", "Reports/q1/sales.csv"}));
  const auto first = vendor_.uploads();
  ASSERT_EQ(first.size(), 2u);
  for (const auto& upload : first) EXPECT_EQ(upload.fields.at("key"), kKey);
  EXPECT_EQ(backup::report().status, "ok");
  EXPECT_GT(backup::report().last, 0);

  backup::backup_once();
  EXPECT_EQ(vendor_.uploads().size(), 2u) << "nothing changed, nothing sent";

  write("Reports/q1/sales.csv", "1,2,3\n");  // changed size
  const auto touched = my_ / "Reports/2024.csv";
  // The time moves back an hour while size and content stay the same. The file must still go out
  // again, so a different time is enough and it need not be newer.
  fs::last_write_time(touched, fs::last_write_time(touched) - std::chrono::hours(1));
  write("Reports/q2/new.csv", "new");  // added later below the chosen folder
  backup::backup_once();
  const auto all = vendor_.uploaded_paths();
  // The first two uploads belong to the first pass and are skipped, which leaves the three of this
  // pass.
  EXPECT_EQ(as_set({all.begin() + 2, all.end()}),
            (std::multiset<std::string>{"Reports/2024.csv", "Reports/q1/sales.csv",
                                        "Reports/q2/new.csv"}));
}

TEST_F(BackupPass, SizesAtTheLimitAreSentAndBeyondItAreNot) {
  // The limit is inclusive: a file of exactly kLargestFile bytes is sent, one byte more is not.
  for (auto [name, size] : {std::pair{"at.bin", backup::kLargestFile},
                            std::pair{"over.bin", backup::kLargestFile + 1}}) {
    // The file is created empty and then stretched, which gives the exact size without building
    // the content in memory.
    std::ofstream(my_ / name).close();
    fs::resize_file(my_ / name, size);
  }
  select({""});
  backup::backup_once();
  ASSERT_EQ(vendor_.uploads().size(), 1u);
  EXPECT_EQ(vendor_.uploads()[0].fields.at("path"), "at.bin");
  EXPECT_EQ(vendor_.uploads()[0].data.size(), backup::kLargestFile);
}

TEST_F(BackupPass, SignedOutOrNothingChosenSendsNothing) {
  write("a.txt", "a");
  backup::backup_once();  // nothing chosen
  select({""});
  // The selection is set by now, so the missing key is the only thing left that can hold the pass
  // back.
  update_secrets([](Json& s) { s.erase(kAccountKey); });
  backup::backup_once();  // no key
  EXPECT_EQ(vendor_.count("/qvl/public/desktop/backup"), 0u);
  // A pass that could not start leaves the report empty: neither "ok" nor a problem.
  EXPECT_EQ(backup::report().status, "");
}

TEST_F(BackupPass, VendorAnswersDecideWhatIsRecordedAndReported) {
  // A 409 counts as sent only with duplicate_content, since the vendor already has the data.
  // Another 409 or a 500 leaves the file unrecorded while the pass still ends "ok", and 401 and
  // 507 stop the backup with a message for the user.
  const struct {
    int status;
    std::string body;
    std::string report, message;
    bool recorded;
  } cases[] = {
      {409, R"({"error": "duplicate_content"})", "ok", "", true},
      {500, R"({"error": "boom"})", "ok", "", false},
      {409, R"({"error": "other"})", "ok", "", false},
      {401, R"({"error": "bad_key"})", "stopped",
       "Cloud backup stopped: you're signed out. Sign in again to keep backing up.", false},
      {507, R"({})", "stopped", "Cloud backup stopped: your cloud storage is full.", false},
  };
  write("a.txt", "a");
  select({"a.txt"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Both leftovers of the row before must go. A recorded a.txt would not be sent again, so the
    // prepared answer would not be used, and a "stopped" report would stay in place.
    backup::reset_report();
    fs::remove(backup::backup_state_path());
    vendor_.fail_uploads(c.status, c.body, 1);
    backup::backup_once();
    EXPECT_EQ(backup::report().status, c.report);
    EXPECT_EQ(backup::report().message, c.message);
    EXPECT_EQ(backup::load_backup_state().count("a.txt"), c.recorded ? 1u : 0u);
  }
}

TEST_F(BackupPass, StorageFullStopsTheWalkKeepsWhatWasSentAndStaysReported) {
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) write(name, name);
  select({""});
  int seen = 0;
  // The handler counts its calls and refuses the third. The second pass then makes calls four and
  // five, which succeed.
  vendor_.server().on("POST", "/qvl/public/desktop/backup", [&seen](const test::FakeRequest&) {
    return ++seen == 3 ? FakeReply::json("{}", 507) : FakeReply::json(R"({"ok": true})");
  });
  backup::backup_once();
  EXPECT_EQ(seen, 3) << "the walk ends at the refusal";
  // The two files accepted before the refusal are recorded although the pass broke off, so the
  // next pass has only two left to send.
  EXPECT_EQ(backup::load_backup_state().size(), 2u);
  EXPECT_EQ(backup::report().status, "stopped");

  backup::backup_once();  // the rest goes out, and the refusal stays until it is cleared
  EXPECT_EQ(backup::load_backup_state().size(), 4u);
  EXPECT_EQ(backup::report().status, "stopped");
  EXPECT_EQ(backup::report().message, "Cloud backup stopped: your cloud storage is full.");
}

TEST_F(BackupPass, UnreachableServiceReportsOfflineAndKeepsTheLastPassTime) {
  write("a.txt", "a");
  select({""});
  backup::backup_once();
  const double last = backup::report().last;
  // Gives the next pass a file that needs the service; a.txt is already recorded.
  write("b.txt", "b");

  Environment dead = env();
  dead.remote = "http://127.0.0.1:9";
  initialise(dead);
  backup::backup_once();
  EXPECT_EQ(backup::report().status, "offline");
  // The numbers are compared exactly on purpose: an offline pass must leave the stored time alone,
  // not write one close to it.
  EXPECT_EQ(backup::report().last, last);

  Environment back = env();
  back.remote = vendor_.base_url();
  initialise(back);
  backup::backup_once();
  EXPECT_EQ(backup::report().status, "ok");
  // b.txt was not recorded while the service was away, so it goes out now without being touched
  // again.
  EXPECT_EQ(vendor_.uploaded_paths().back(), "b.txt");
}

TEST_F(BackupPass, TornOrMissingStateCountsAsEmptyAndIsRewrittenWhole) {
  write("a.txt", "a");
  write("b.txt", "bb");
  select({""});
  backup::backup_once();
  ASSERT_EQ(vendor_.uploads().size(), 2u);
  const std::string saved = files::read_file(backup::backup_state_path());
  auto parsed = json_io::parse(saved);
  ASSERT_TRUE(parsed);
  // The second element of an entry is the file's size: "bb" has 2 bytes.
  EXPECT_EQ((*parsed)["b.txt"][1], 2);

  backup::backup_once();  // read back from the file: nothing to send
  EXPECT_EQ(vendor_.uploads().size(), 2u);

  // Half of the saved object lacks its closing brace and cannot parse. With nothing remembered,
  // both files are sent again, which raises the count from 2 to 4.
  std::ofstream(backup::backup_state_path(), std::ios::trunc) << saved.substr(0, saved.size() / 2);
  backup::backup_once();
  EXPECT_EQ(vendor_.uploads().size(), 4u);
  EXPECT_TRUE(json_io::parse(files::read_file(backup::backup_state_path())));
}

TEST_F(BackupPass, RecordingFromManyThreadsLosesNoEntry) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([t] {
      // Each name, such as "3/17", is used once, so 8 threads with 20 entries each must leave 160.
      // If two threads read the same old state and both wrote it back, one entry would vanish and
      // the count would be lower.
      for (int i = 0; i < 20; ++i)
        backup::record_sent({{std::to_string(t) + "/" + std::to_string(i), {i, 1u}}});
    });
  // The threads have to be joined before the state is counted, and also because destroying a
  // joinable thread ends the program.
  for (auto& w : writers) w.join();
  EXPECT_EQ(backup::load_backup_state().size(), 160u);
}

TEST_F(BackupPass, FileNamesWithLineBreaksAndQuotesGiveWellFormedParts) {
  write("say \"hi\"\r\nX-Evil: 1.txt", "data");
  select({""});
  backup::backup_once();
  const auto sent = vendor_.requests("/qvl/public/desktop/backup");
  ASSERT_EQ(sent.size(), 1u);
  const std::string type = sent[0].header("Content-Type").value_or("");
  // "boundary=" is 9 characters long. The rest of the header is taken as the boundary, so it must
  // be the last parameter and stand without quotes.
  const std::string boundary = type.substr(type.find("boundary=") + 9);
  const std::string d = "--" + boundary;
  // The path field keeps the name unchanged, because there it is part of the content. In the
  // filename parameter the quotes and the line break are dropped, since a line break in that place
  // would begin a new header line.
  EXPECT_EQ(sent[0].body,
            d + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nacct-1\r\n" + d +
                "\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n"
                "say \"hi\"\r\nX-Evil: 1.txt\r\n" +
                d +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"say hiX-Evil: 1.txt\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\ndata\r\n" +
                d + "--\r\n");
  const auto uploads = vendor_.uploads();
  ASSERT_EQ(uploads.size(), 1u) << "the body parses";
  EXPECT_EQ(uploads[0].file_name, "say hiX-Evil: 1.txt");
}

}  // namespace
}  // namespace vt::server
