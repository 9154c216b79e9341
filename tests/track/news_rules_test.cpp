// The rules of newest-article discovery that need no site: dates, feed places, news-like
// paths, announced feeds and the order of articles. The time zone is pinned so that dates
// without an offset read the same everywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "track/feed_dates.hpp"
#include "track/news_discovery.hpp"

namespace vt::track {
namespace {

// TZ belongs to the whole process, so the fixture must put it back, or later tests would read
// local dates in New York time.
class PinnedZone : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv. An empty
    // optional records that the variable was not set at all.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "America/New_York", 1);
    // The C library takes up the new zone here. A change of TZ alone need not reach functions such
    // as localtime_r.
    tzset();
  }
  void TearDown() override {
    // A variable that was unset has to be removed again, because an empty TZ is not the same as
    // none.
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

using FeedDates = PinnedZone;

TEST_F(FeedDates, ReadsRfc2822AndIso8601) {
  const long long instant = 1749564000;  // 2025-06-10 14:00:00 UTC
  struct Case {
    const char* text;
    std::optional<long long> ts;
  };
  // Offsets are subtracted to reach UTC, so 16:00 +0200 is 14:00. Seconds may be missing, a
  // two-digit year is accepted and fractions of a second are dropped. A bare date is midnight in
  // New York, 04:00 UTC in June, ten hours before the instant. Impossible values such as 31 Feb or
  // hour 25 give no result and do not roll over into the next month or day.
  const Case cases[] = {
      {"Tue, 10 Jun 2025 14:00:00 GMT", instant},
      {"  Tue, 10 Jun 2025 14:00:00 +0000 ", instant},
      {"10 Jun 2025 16:00:00 +0200", instant},
      {"Tue, 10 Jun 2025 10:00:00 EDT", instant},
      {"Tue, 10 Jun 25 14:00 GMT", instant},
      {"2025-06-10T14:00:00Z", instant},
      {"2025-06-10T14:00:00.250Z", instant},
      {"2025-06-10T16:00:00+02:00", instant},
      {"2025-06-10T09:00:00-0500", instant},
      {"2025-06-10T10:00:00", instant},  // no offset: local time, New York in June is UTC-4
      {"Tue, 10 Jun 2025 10:00:00", instant},
      {"2025-06-10", instant - 14 * 3600 + 4 * 3600},  // local midnight
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"31 Feb 2025 10:00:00 GMT", std::nullopt},
      {"2025-06-10T25:00:00Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date(c.text), c.ts);
  }
}

TEST_F(FeedDates, TheDayOfAnRssDateIsTheOneWritten) {
  // The offset must not move the day: this instant is already 06:30 on 11 June in UTC, yet the
  // 10th is returned. The next one is still 31 January in UTC.
  EXPECT_EQ(rfc2822_day("Tue, 10 Jun 2025 23:30:00 -0700"), "2025-06-10");
  EXPECT_EQ(rfc2822_day("1 Feb 2024 00:10 +1400"), "2024-02-01");
  // An ISO 8601 text is refused here, although parse_date reads it.
  EXPECT_FALSE(rfc2822_day("2025-06-10T14:00:00Z"));
}

TEST(FeedPlaces, GuessedFeedsWalkUpThePath) {
  // In each directory rss.xml comes before feed, and index.xml is guessed at the root alone. The
  // closing slash of the address adds no further level.
  const std::vector<std::string> expected = {
      "https://site.example/blog/tech/rss.xml", "https://site.example/blog/tech/feed",
      "https://site.example/blog/rss.xml",      "https://site.example/blog/feed",
      "https://site.example/rss.xml",           "https://site.example/feed",
      "https://site.example/index.xml"};
  EXPECT_EQ(guess_feed_paths("https://site.example/blog/tech/"), expected);
  // The full walk would give eleven places: two for each of four directories, two for the root and
  // index.xml. The result has eight, so the list is capped.
  EXPECT_EQ(guess_feed_paths("https://site.example/a/b/c/d").size(), 8u);
  EXPECT_EQ(guess_feed_paths("https://site.example").front(), "https://site.example/rss.xml");
}

TEST(FeedPlaces, NewsLikePaths) {
  struct Case {
    const char* path;
    bool news;
  };
  // Whole path segments are compared, in any letter case, so /newsletter and /blogging do not
  // match. The path must begin with a slash.
  const Case cases[] = {{"/news", true},        {"/en/Blog/", true},   {"/posts/2024", true},
                        {"/about", false},      {"/newsletter", false}, {"/blogging", false},
                        {"/company/press", true}, {"news", false},     {"/", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_news_like(c.path), c.news);
  }
}

TEST(FeedPlaces, AnnouncedFeedsNeedTheExactType) {
  // Tag and attribute names may have any letter case and values any quoting, but the type itself
  // must match exactly. The tracking parameter is removed, which makes the last link a duplicate
  // of the first, and of two href attributes the first counts.
  const std::string html =
      "<LINK rel=alternate TYPE='application/rss+xml' href='/feed.xml?utm_source=x'>"
      "<link type=\"application/atom+xml\" title=t href=\"https://site.example/atom\" href=\"/no\">"
      "<link type=\"Application/RSS+XML\" href=\"/wrong-case\">"
      "<link type=\"text/css\" href=\"/style.css\"><link href=\"/feed.xml\" type=\"application/rss+xml\">";
  const std::vector<std::string> expected = {"https://site.example/feed.xml",
                                             "https://site.example/atom"};
  EXPECT_EQ(advertised_feeds("https://site.example/blog/", html), expected);
}

TEST(ArticleOrder, NewestFirstStableUndatedLast) {
  // The last member is the timestamp, with 0 for undated. Articles b and d tie at 100, as a and e
  // do at 0, so an unstable sort could change the expected order.
  std::vector<Article> articles = {{"a", {}, {}, 0},   {"b", {}, {}, 100}, {"c", {}, {}, 300},
                                   {"d", {}, {}, 100}, {"e", {}, {}, 0}};
  sort_newest_first(articles);
  std::string order;
  for (const Article& a : articles) order += a.url;
  EXPECT_EQ(order, "cbdae");
}

}  // namespace
}  // namespace vt::track
