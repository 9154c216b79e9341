/*
 * Checks what build_report makes of one pull of businesses with their reviews: a Markdown summary
 * and three CSV files, returned as pairs of name and text in a fixed order. One test compares the
 * full text of the files for a small pull. The others build larger or empty pulls and pick out
 * summary lines by their position, so a line added near the top of the summary shifts what they
 * compare. Trade, area and date are passed in as arguments, which keeps the expected text the same
 * on whatever day the tests run.
 */
#include "reviews/area_report.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "reviews/reviews_fixture.hpp"

namespace vt::reviews {
namespace {

// A missing name is recorded with ADD_FAILURE, which does not return from the function, so this
// helper can still hand back a string. The caller then goes on and compares against an empty text.
std::string file(const ReportFiles& files, const std::string& name) {
  for (const auto& [n, text] : files)
    if (n == name) return text;
  ADD_FAILURE() << "no file " << name;
  return "";
}

// Splits at "\n" only. A last line without a line break still counts, and a closing line break
// adds no empty line, so positions counted from the end are reliable too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Three plumbers of one state: a no-show, an overcharge and a vague three-star review.
Json fixed_pull() {
  // Each place carries its own edge cases: p2 has a social page in place of a website and a text
  // with double quotes, while p3 has a comma in its name, no website and a line break inside its
  // review. Places that give no city get Springfield from the fixture.
  return Json::array({
      place("p1", "Ace Plumbing", 4.2, "https://aceplumbing.com",
            {review(1, "They never showed up. Then they never called back. No show twice!"),
             review(5, "Great work, on time.")}),
      place("p2", "Bright Drains", 3.1, "https://www.facebook.com/brightdrains",
            {review(2, "Overcharged me, the bill was double the quote.", "a week ago"),
             review(3, "It was ok I guess", "a week ago"),
             review(4, "Fine, \"solid\" work, no complaints", "a week ago")},
            "Peoria"),
      place("p3", "Cold Pipes, LLC", 5.0, "", {review(5, "Honest and\nfriendly.")}),
  });
}

TEST(AreaReport, AFixedPullGivesItsFourFilesByteForByte) {
  const ReportFiles files = build_report(fixed_pull(), "Plumbers", "Illinois", "2025-03-14");
  // Stops the test here on a wrong count, because the next lines index the list directly.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].first, "complaints-summary.md");
  EXPECT_EQ(files[1].first, "complaints.csv");
  EXPECT_EQ(files[2].first, "reviews.csv");
  EXPECT_EQ(files[3].first, "businesses.csv");

  // With 3 businesses the summary opens with a caution instead of a recommendation, and the third
  // figure is labelled "Top complaint" rather than with the name of a kind. No website=2 counts
  // the social page of p2 along with the empty one of p3. Bright Drains is listed before Ace
  // Plumbing because it has 2 bad reviews against 1, and Cold Pipes has none and is left out. The
  // text ends without a line break.
  EXPECT_EQ(file(files, "complaints-summary.md"),
            "# Plumbers complaints, Illinois\n"
            "3 businesses is too few to rank complaints with confidence. 2 of them (67%) have a bad "
            "review; pull more states for a firmer ranking.\n"
            "::: A bad review is 3 stars or less. Google gives 5 reviews per business, so these are "
            "leads, not totals. Pulled 2025-03-14 with your Google key.\n"
            "\n"
            ":::kpi Plumbers read=3 | With a bad review=2 (67%) | Top complaint=1 (33%) | No website=2 (67%)\n"
            "\n"
            "## Businesses with each complaint, % of all 3 read\n"
            "\n"
            ":::bars No-show or late=33% | No callback or quote=33% | Price higher than quoted=33% | "
            "Payment dispute=33%\n"
            "\n"
            "1 businesses (33%) have a bad review about something not in this list.\n"
            "\n"
            "## In their words\n"
            "\n"
            "> **No-show or late**: \"They never showed up. Then they never called back.\" (Ace Plumbing, 1\xE2\x98\x85)\n"
            "\n"
            "> **Price higher than quoted**: \"Overcharged me, the bill was double the quote.\" "
            "(Bright Drains, 2\xE2\x98\x85)\n"
            "\n"
            "## What this means for a maker\n"
            "\n"
            "- A product that fixes **no-show or late** has 1 possible customers here; one that fixes "
            "**no callback or quote** has 1.\n"
            "- The 2 businesses with no website of their own are the simplest first customers.\n"
            "\n"
            "## Businesses with the most bad reviews\n"
            "\n"
            "- Bright Drains: 2 of 3 reviews are bad, rating 3.1. [Google Maps](https://maps.google.com/?cid=p2)\n"
            "- Ace Plumbing: 1 of 2 reviews are bad, rating 4.2. [Google Maps](https://maps.google.com/?cid=p1)");

  // CSV rows end in "\r\n", the header included, unlike the summary, which uses "\n".
  const std::string header =
      "business,business_rating,review_stars,posted,review,complaint_types,place_id,maps_url,"
      "website,city,trade,area,source,pulled\r\n";
  // These columns repeat on each review row. The source holds a comma, so it must be quoted.
  const std::string tail = ",Plumbers,Illinois,\"Google reviews (Places API, 5 per business)\",2025-03-14\r\n";
  // One review can be of several kinds; they share one field, joined by "; ", so the row is not
  // doubled.
  const std::string ace_1 =
      "Ace Plumbing,4.2,1,a month ago,They never showed up. Then they never called back. No show "
      "twice!,No-show or late; No callback or quote,p1,https://maps.google.com/?cid=p1,"
      "https://aceplumbing.com,Springfield" + tail;
  // The comma in the review text forces the quotes around that field.
  const std::string bright_2 =
      "Bright Drains,3.1,2,a week ago,\"Overcharged me, the bill was double the quote.\",Price "
      "higher than quoted; Payment dispute,p2,https://maps.google.com/?cid=p2,"
      "https://www.facebook.com/brightdrains,Peoria" + tail;
  // Three stars still count as bad. The text matches no kind, so the row says Other, and the
  // summary counts this business in its sentence about things not in the list.
  const std::string bright_3 =
      "Bright Drains,3.1,3,a week ago,It was ok I guess,Other,p2,https://maps.google.com/?cid=p2,"
      "https://www.facebook.com/brightdrains,Peoria" + tail;
  // Rows follow the order of the places and, within a place, of its reviews, whatever the star
  // count.
  EXPECT_EQ(file(files, "complaints.csv"), header + ace_1 + bright_2 + bright_3);
  // This file holds the good reviews as well, with an empty complaint_types field rather than
  // Other. Double quotes inside a text are doubled, and the line break in the p3 review has become
  // a space.
  EXPECT_EQ(file(files, "reviews.csv"),
            header + ace_1 +
                "Ace Plumbing,4.2,5,a month ago,\"Great work, on time.\",,p1,https://maps.google.com/?cid=p1,"
                "https://aceplumbing.com,Springfield" + tail +
                bright_2 + bright_3 +
                "Bright Drains,3.1,4,a week ago,\"Fine, \"\"solid\"\" work, no complaints\",,p2,"
                "https://maps.google.com/?cid=p2,https://www.facebook.com/brightdrains,Peoria" + tail +
                "\"Cold Pipes, LLC\",5.0,5,a month ago,Honest and friendly.,,p3,"
                "https://maps.google.com/?cid=p3,,Springfield" + tail);
  // Here the social page keeps its own value, "social page only", though the summary counts it as
  // no website. Of the last two counts for Bright Drains, 3 is the reviews pulled and 2 those with
  // 3 stars or less.
  EXPECT_EQ(file(files, "businesses.csv"),
            "business,rating,has_website,website,maps_url,reviews_on_google,reviews_pulled,"
            "low_reviews_pulled,city,place_id,trade,area\r\n"
            "Ace Plumbing,4.2,yes,https://aceplumbing.com,https://maps.google.com/?cid=p1,40,2,1,"
            "Springfield,p1,Plumbers,Illinois\r\n"
            "Bright Drains,3.1,social page only,https://www.facebook.com/brightdrains,"
            "https://maps.google.com/?cid=p2,40,3,2,Peoria,p2,Plumbers,Illinois\r\n"
            "\"Cold Pipes, LLC\",5.0,no,,https://maps.google.com/?cid=p3,40,1,0,Springfield,p3,"
            "Plumbers,Illinois\r\n");
}

TEST(AreaReport, FiftyBusinessesAreRankedWithTheTopComplaintFirst) {
  Json places = Json::array();
  // The ranges overlap on purpose of the counts: places 0 to 5 have three bad reviews, 6 to 11
  // two, 12 to 29 one, and place 59 a single one that matches no kind. That gives 30 + 1 = 31
  // businesses with a bad review.
  for (int i = 0; i < 60; ++i) {
    Json reviews = Json::array();
    if (i < 30) reviews.push_back(review(1, "They were rude to us."));
    if (i < 12) reviews.push_back(review(2, "Never showed up at all."));
    if (i < 6) reviews.push_back(review(3, "They broke the sink."));
    if (i == 59) reviews.push_back(review(2, "Meh."));
    const std::string n = std::to_string(i);
    places.push_back(place(std::string("id") + n, std::string("Biz ") + n, 4.0,
                           i % 2 ? "https://biz.example" : "", reviews));
  }
  const auto lines = lines_of(file(build_report(places, "Roofers", "2 states", "2025-03-14"),
                                   "complaints-summary.md"));
  EXPECT_EQ(lines[0], "# Roofers complaints, 2 states");
  // Percentages are shares of all 60 businesses: 30 is 50%, 12 is 20% and 6 is 10%.
  EXPECT_EQ(lines[1],
            "**Build around rude or unprofessional.** 30 of the 60 roofers we read (50%) have a bad "
            "review for it. Then no-show or late (20%) and damage to property (10%).");
  // 31 of 60 is 51.7%, shown as 52%. With this many businesses the third figure carries the name
  // of the top kind. Even places have no website, hence 30.
  EXPECT_EQ(lines[4],
            ":::kpi Roofers read=60 | With a bad review=31 (52%) | Rude or unprofessional=30 (50%) | "
            "No website=30 (50%)");
  EXPECT_EQ(lines[8], ":::bars Rude or unprofessional=50% | No-show or late=20% | Damage to property=10%");
  EXPECT_EQ(lines[10], "1 businesses (2%) have a bad review about something not in this list.");
  // The six businesses with the most bad reviews, equal counts in the order of the places.
  const std::vector<std::string> worst(lines.end() - 6, lines.end());
  // Places 0 to 5 tie at three bad reviews, so keeping the input order among equals decides which
  // one comes first.
  EXPECT_EQ(worst[0], "- Biz 0: 3 of 3 reviews are bad, rating 4.0. [Google Maps](https://maps.google.com/?cid=id0)");
  EXPECT_EQ(worst[5].rfind("- Biz 5: 3 of 3 reviews are bad", 0), 0u) << worst[5];
}

TEST(AreaReport, ReviewsWithFewKindsNameNoneAndEvenHalvesRoundDown) {
  Json places = Json::array();
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    // Only the first of the 8 places gets a bad review, and each website is a nextdoor page.
    places.push_back(place(std::string("q") + n, std::string("Biz ") + n, 4.5,
                           "https://nextdoor.com/pages/biz", {review(i == 0 ? 1 : 5,
                           i == 0 ? "They were rude to us." : "Great.")}));
  }
  const auto lines = lines_of(file(build_report(places, "Movers", "Ohio", "2025-03-14"), "complaints-summary.md"));
  // 1 of 8 is exactly 12.5%, printed as 12; rounding halves up would give 13. The nextdoor pages
  // count as no website, hence 8 of 8.
  EXPECT_EQ(lines[4],
            ":::kpi Movers read=8 | With a bad review=1 (12%) | Top complaint=1 (12%) | No website=8 (100%)");
  EXPECT_EQ(lines[8], ":::bars Rude or unprofessional=12%");
  EXPECT_EQ(lines[11], "## In their words");
  const auto maker = std::find(lines.begin(), lines.end(), "## What this means for a maker");
  // Without this stop, a missing heading would make the next check read past the end of the lines.
  ASSERT_NE(maker, lines.end());
  // The sentence names the two top kinds. With only one kind found, the second place is filled
  // with "(none)" and a count of 0.
  EXPECT_EQ(*(maker + 2),
            "- A product that fixes **rude or unprofessional** has 1 possible customers here; one "
            "that fixes **(none)** has 0.");
}

TEST(AreaReport, NoPlacesStillGiveEveryFile) {
  const ReportFiles files = build_report(Json::array(), "Vets", "Iowa", "2025-03-14");
  ASSERT_EQ(files.size(), 4u);
  // With no rows to take columns from, a CSV is reduced to this one-column header.
  EXPECT_EQ(file(files, "reviews.csv"), "business\r\n");
  EXPECT_EQ(file(files, "businesses.csv"), "business\r\n");
  // The sentence counts 1 business although no place was given, and the share is then 0 of 1, or
  // 0%.
  EXPECT_EQ(lines_of(file(files, "complaints-summary.md"))[1],
            "1 businesses is too few to rank complaints with confidence. 0 of them (0%) have a bad "
            "review; pull more states for a firmer ranking.");
}

}  // namespace
}  // namespace vt::reviews
