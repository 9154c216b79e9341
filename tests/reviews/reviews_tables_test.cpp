/*
 * Checks the fixed tables of trades and states, and the small functions that look entries up or
 * derive slugs, search phrases and the default pipeline. The tests compare returned values only
 * and need neither files nor a clock, hence no fixture.
 */
#include "reviews/reviews_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::reviews {
namespace {

TEST(ReviewsTables, SlugsLowerCaseAndJoinWithOneHyphen) {
  // A run of characters other than ASCII letters and digits becomes one hyphen, and none is left
  // at either end: the space, ampersand and space in the Sales case give a single one. The two
  // bytes of the accented letter join the space after them in one hyphen, so the result is
  // caf-bar.
  struct Case {
    const char* text;
    const char* slug;
  } cases[] = {
      {"Tree Service", "tree-service"}, {"Hvac", "hvac"},
      {"Auto Repair", "auto-repair"},   {"Decks Patios", "decks-patios"},
      {"  Sales & Co. 24/7 ", "sales-co-24-7"}, {"---", ""},
      {"", ""},                         {"Caf\xC3\xA9 Bar", "caf-bar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(slug(c.text), c.slug);
  }
}

TEST(ReviewsTables, SearchPhrasesUseTheTradesOwnWordsOrItsNameLowerCased) {
  // A trade's own words are used as written, so HVAC keeps its capitals; lower-casing applies to
  // the plain trade name.
  EXPECT_EQ(search_phrase("Hvac"), "HVAC contractors");
  EXPECT_EQ(search_phrase("House Cleaning"), "house cleaning services");
  EXPECT_EQ(search_phrase("Auto Repair"), "auto repair shops");
  EXPECT_EQ(search_phrase("Plumbers"), "plumbers");
  EXPECT_EQ(search_phrase("Insurance Agents"), "insurance agents");
}

TEST(ReviewsTables, TradesAreThe31InTheirOrder) {
  EXPECT_EQ(kTrades.size(), 31u);
  EXPECT_EQ(kTrades.front(), "Accountants");
  EXPECT_EQ(kTrades.back(), "Windows Doors");
  EXPECT_TRUE(std::is_sorted(kTrades.begin(), kTrades.end()));
  EXPECT_TRUE(is_trade("Plumbers"));
  EXPECT_FALSE(is_trade("plumbers"));
}

TEST(ReviewsTables, StatesAreSortedByNameWithTheirSearchCity) {
  ASSERT_EQ(metros().size(), 50u);
  // The order is by name and not by code: Alabama comes before Alaska, though AK sorts before AL.
  EXPECT_TRUE(std::is_sorted(metros().begin(), metros().end(),
                             [](const Metro& a, const Metro& b) { return a.name < b.name; }));
  struct Case {
    const char* code;
    const char* name;
    const char* city;
    double latitude, longitude;
  } cases[] = {
      {"AL", "Alabama", "Birmingham", 33.5186, -86.8104},
      {"ME", "Maine", "Portland", 43.6591, -70.2568},
      {"OR", "Oregon", "Portland", 45.5152, -122.6784},
      {"WV", "West Virginia", "Charleston", 38.3498, -81.6326},
      {"NY", "New York", "New York", 40.7128, -74.006},
      {"WY", "Wyoming", "Cheyenne", 41.14, -104.8202},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Metro* m = find_metro(c.code);
    // This has to stop the test on null, because the lines below read through the pointer.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->city, c.city);
    EXPECT_DOUBLE_EQ(m->latitude, c.latitude);
    EXPECT_DOUBLE_EQ(m->longitude, c.longitude);
  }
  // An unknown code and one in lower case both give null, so callers have to test the result.
  EXPECT_EQ(find_metro("DC"), nullptr);
  EXPECT_EQ(find_metro("il"), nullptr);
}

TEST(ReviewsTables, TheDefaultPipelineIsPlumbersInIllinoisUnscheduled) {
  const Json p = default_pipeline();
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(p.dump(),
            R"({"id":"local-business-reviews","name":"Local business reviews","trade":"Plumbers",)"
            R"("states":["IL"],"schedule":"off","cap_month":1000,"last_run":""})");
}

}  // namespace
}  // namespace vt::reviews
