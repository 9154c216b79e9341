/*
 * Checks topic search on two levels: functions that merge, key, sort and clean values are called
 * on hand-built items, while the search call, the hourly limit and the stage folder work on real
 * files under a temporary stage root. The StagedSearch fixture installs that root together with
 * addresses where nothing answers, so a search runs its course without network and finds nothing.
 * Settings hold for the whole process, which is why the fixture installs them before each of its
 * tests and puts ordinary ones back afterwards.
 */
#include "track/topic_search.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/json_io.hpp"
#include "support/temp_dir.hpp"
#include "track/hourly_limit.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

namespace fs = std::filesystem;

// Leaving doi empty makes merge_key fall back to the title; cites is the number the code results
// are sorted by.
Json item(const std::string& source, const std::string& title, const std::string& url,
          const std::string& doi = "", int cites = 0) {
  return Json{{"url", url},   {"title", title}, {"kind", "paper"}, {"date", ""},
              {"authors", ""}, {"source", source}, {"pdf", ""},     {"abstract", ""},
              {"cites", cites}, {"doi", doi}};
}

// Joins source and title so that one comparison checks both the order and which source's copy of a
// repeat survived.
std::vector<std::string> titles_and_sources(const Items& items) {
  std::vector<std::string> out;
  for (const Json& i : items) out.push_back(i["source"].get<std::string>() + ":" + i["title"].get<std::string>());
  return out;
}

TEST(TopicSearch, MergeTakesEachPositionInSourceOrderAndDropsRepeats) {
  const std::vector<Items> lists = {
      {item("A", "Carbon taxes", "https://a/1", "https://doi.org/10.1/x"), item("A", "Second", "https://a/2")},
      {item("B", "Carbon Taxes!", "https://b/1", "https://doi.org/10.1/x"),
       item("B", "carbon-taxes, revisited", "https://b/2"), item("B", "Third of B", "https://b/3")},
      {item("C", "SECOND", "https://c/1"), item("C", "", "https://c/2"), item("C", "No link", "")},
  };
  // Position 0 keeps A's item, drops B's for the same DOI and keeps C's "SECOND". Position 1 then
  // drops A's "Second", whose title key is already taken, keeps B's and drops C's empty title.
  // Position 2 keeps "Third of B" and drops the item without a link.
  EXPECT_EQ(titles_and_sources(merge_results(lists)),
            (std::vector<std::string>{"A:Carbon taxes", "C:SECOND", "B:carbon-taxes, revisited",
                                      "B:Third of B"}));
}

TEST(TopicSearch, MergeKeysAreTheDoiThenTheTitleThenTheAddress) {
  struct Case {
    Json item;
    const char* key;
  };
  // A title key keeps lower-case ASCII letters and digits and is cut, so 100 letters give a
  // shorter key. Titles that leave nothing after this, such as Cyrillic ones or "!!!", fall back
  // to the address.
  const Case cases[] = {
      {item("A", "Whatever", "https://a/1", "https://doi.org/10.1/x"), "https://doi.org/10.1/x"},
      {item("A", "Carbon Taxes: A Review (2nd ed.)", "https://a/2"), "carbontaxesareview2nded"},
      {item("A", std::string(100, 'a'), "https://a/3"), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {item("A", "Налоги на углерод", "https://a/4"), "https://a/4"},
      {item("A", "!!!", "https://a/5"), "https://a/5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item["title"].get<std::string>());
    EXPECT_EQ(merge_key(c.item), c.key);
  }
}

TEST(TopicSearch, TitlesInAnotherScriptAreNotMergedIntoOne) {
  const std::vector<Items> lists = {
      {item("A", "Налоги на углерод", "https://a/1"), item("A", "碳税", "https://a/2")},
      {item("B", "Налоги на углерод", "https://a/1")},
  };
  EXPECT_EQ(merge_results(lists).size(), 2u);
}

TEST(TopicSearch, CodeResultsPutGithubFirstThenMostStars) {
  Items items = {item("Hugging Face Spaces", "s1", "u1", "", 50), item("GitHub", "g1", "u2", "", 3),
                 item("GitHub", "g2", "u3", "", 10), item("Hugging Face Spaces", "s2", "u4", "", 70),
                 item("GitHub", "g3", "u5", "", 3)};
  // GitHub results come first even with 3 stars against 70. The sort must be stable: g1 and g3
  // both have 3 and keep their input order.
  sort_code_results(items);
  EXPECT_EQ(titles_and_sources(items),
            (std::vector<std::string>{"GitHub:g2", "GitHub:g1", "GitHub:g3", "Hugging Face Spaces:s2",
                                      "Hugging Face Spaces:s1"}));
}

TEST(TopicSearch, TopicIsCollapsedTrimmedAndCut) {
  EXPECT_EQ(normalise_topic("  carbon\t\n taxes  "), "carbon taxes");
  // No-break and em spaces count as white space too, and a mixed run becomes one plain space.
  EXPECT_EQ(normalise_topic("a\u00a0\u2003b"), "a b");
  const std::string long_topic(300, 'x');
  EXPECT_EQ(normalise_topic(long_topic).size(), 200u);
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "é";
  EXPECT_EQ(normalise_topic(accents), accents.substr(0, 400));  // 200 characters of 2 bytes
}

class StagedSearch : public testing::Test {
 protected:
  void SetUp() override {
    TrackSettings s = read_settings();
    s.stage_root = dir_.path() / "stage";
    // Nothing listens on port 9 of the loopback address: any request would fail at once.
    for (std::string* base : {&s.bases.openalex, &s.bases.europepmc, &s.bases.arxiv})
      *base = "http://127.0.0.1:9";
    install_settings(s);
  }
  // Without this, later tests in the same process would keep this test's stage root and dead
  // addresses.
  void TearDown() override { install_settings(read_settings()); }

  test::TempDir dir_;
};

TEST_F(StagedSearch, ShortTopicIsRefusedAndNotCounted) {
  // The last query is one character of two bytes once trimmed, so the minimum length has to be
  // counted in characters.
  for (const char* query : {"", " ", "x", "  é  "}) {
    SCOPED_TRACE(query);
    const ViewAnswer answer = track_search(Json{{"query", query}});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, (Json{{"ok", false}, {"error", "Type a topic, like: effects of carbon taxes on emissions"}}));
  }
  EXPECT_EQ(track_search(Json::object()).status, 400);
  // The missing file shows that the refusal comes before the hourly count is touched.
  EXPECT_FALSE(fs::exists(dir_.path() / "stage" / "local" / "srate.json"));
}

TEST_F(StagedSearch, SearchThatFindsNothingStillCountsAndWritesNoStage) {
  const ViewAnswer answer = track_search(Json{{"query", "carbon taxes"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, (Json{{"ok", false}, {"error", "Nothing found. Try fewer or different words."}}));
  const fs::path folder = dir_.path() / "stage" / "local";
  EXPECT_EQ(json_io::parse(test::read_file(folder / "srate.json"))->size(), 1u);
  // The count must be the only file in the folder, since a stage is written only when there are
  // results.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "srate.json");
}

TEST_F(StagedSearch, HourlyCountDropsOldTimesAndRefusesWithoutWriting) {
  const fs::path file = dir_.path() / "rate.json";
  const double now = 1'700'000'000;
  Json times = Json::array();
  for (int i = 0; i < 3; ++i) times.push_back(now - 3600 - i);  // an hour old or more: dropped
  // These two are 3599 and 3598 seconds old and still count, so under a limit of 3 there is room
  // for exactly one more use.
  for (int i = 0; i < 2; ++i) times.push_back(now - 3599 + i);
  test::write_file(file, times.dump());
  EXPECT_TRUE(count_use(file, 3, now));
  EXPECT_EQ(json_io::parse(test::read_file(file))->size(), 3u);
  EXPECT_FALSE(count_use(file, 3, now));
  EXPECT_EQ(json_io::parse(test::read_file(file))->size(), 3u);
  // By now + 2 the stored times are 3601, 3600 and 2 seconds old, and a time of 3600 seconds or
  // more no longer counts.
  EXPECT_TRUE(count_use(file, 3, now + 2));  // the oldest of the three left the hour

  // An unreadable file counts as no earlier uses and is replaced by a valid one, so the second
  // call already meets the limit of 1.
  test::write_file(file, "not json");
  EXPECT_TRUE(count_use(file, 1, now));
  EXPECT_FALSE(count_use(file, 1, now));
}

TEST_F(StagedSearch, OpeningTheStagePrunesFilesOlderThanADay) {
  const fs::path folder = stage_dir("local");
  EXPECT_EQ(folder, dir_.path() / "stage" / "local");
  test::write_file(folder / "old.json", "{}");
  test::write_file(folder / "new.json", "{}");
  fs::create_directories(folder / "sub");
  const auto two_days = std::chrono::hours(48);
  // The times are set back after everything is created, because stage_dir prunes on each call and
  // the next call is the one under test.
  fs::last_write_time(folder / "old.json", fs::file_time_type::clock::now() - two_days);
  fs::last_write_time(folder / "sub", fs::file_time_type::clock::now() - two_days);
  stage_dir("local");
  EXPECT_FALSE(fs::exists(folder / "old.json"));
  EXPECT_TRUE(fs::exists(folder / "new.json"));
  EXPECT_TRUE(fs::exists(folder / "sub"));
  // Each slash and dot becomes an underscore, four in this name, so an account name cannot lead
  // out of the stage root.
  EXPECT_EQ(stage_dir("a/../b"), dir_.path() / "stage" / "a____b");
}

TEST(StageFolder, RandomIdsHaveTheirPrefixAndDigits) {
  const std::string id = random_id("q", 12);
  ASSERT_EQ(id.size(), 13u);
  EXPECT_EQ(id[0], 'q');
  // The search starts at index 1 because the prefix "q" is not itself a hexadecimal digit.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  EXPECT_NE(random_id("q", 12), id);
  EXPECT_EQ(random_id("", 32).size(), 32u);
}

}  // namespace
}  // namespace vt::track
