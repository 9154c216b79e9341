/*
 * Checks the three answers that ready_answers builds from all the pulls stored on this computer:
 * the top complaints, why customers leave and why they choose, each as a Markdown text and a CSV.
 * The tests first write pulls into the fixture's home folder, then let the store read them back,
 * so the reading of stored files is covered too. One fixed set of pulls is compared in full; the
 * other tests cover having no usable pull and having no complaints.
 */
#include "reviews/ready_answers.hpp"

#include <gtest/gtest.h>

#include "common/json_io.hpp"
#include "reviews/reviews_fixture.hpp"

namespace vt::reviews {
namespace {

class ReadyAnswers : public ReviewsTest {
 protected:
  // Plumbers in two states (one business in both) and roofers in one; the roofers' pull does
  // not name its trade, and a damaged file lies beside it. Kinds of one review are met in the
  // order of their table, so "Mess left behind" comes before "Rude or unprofessional".
  void put_fixed_pulls() {
    // This one sentence matches two kinds, no-show or late and no callback or quote, so it is
    // later quoted under both.
    const std::string late = "They never showed up for the appointment and never called to say why they were late.";
    put_pull("Plumbers", "IL", "2025-03-10", Json::array({
        place("p1", "Ace Plumbing", 4.2, "https://aceplumbing.com",
              {review(1, late), review(5, "On time, professional and a fair price. Would recommend.")}),
        place("p2", "Bright Drains", 3.0, "https://facebook.com/bright", {review(2, "Overcharged.")}),
    }));
    // Ace Plumbing returns with the same id. It must count as one business, while its review from
    // this pull is added to those from the first.
    put_pull("Plumbers", "TX", "2025-03-11", Json::array({
        place("p1", "Ace Plumbing", 4.2, "https://aceplumbing.com", {review(3, "Meh.")}),
        place("p3", "Lone Star Pipes", 4.8, "https://nextdoor.com/pages/lone-star",
              {review(5, "Quick and friendly, very professional.")}),
    }));
    // The review with 2 stars and no text counts as bad but can match no kind.
    Json roof = place("r1", "Top Roofs", 0, "https://toproofs.example",
                      {review(1, "The crew was rude and yelled at my kids, then left debris all over the yard."),
                       review(2, ""), review(4, "ok")});
    // The rating is removed altogether, not left at 0, so that this business is counted without
    // pulling the average down.
    roof.erase("rating");
    test::write_file(home() / ".pipelines/raw/roofers/IL.json",
                     json_io::encode_answer({{"state", "IL"}, {"pulled", "2025-03-12"}, {"places", {roof}}}));
    // JSON that breaks off in the middle: the file has to be skipped without losing the valid pull
    // in the same folder.
    test::write_file(home() / ".pipelines/raw/roofers/BROKEN.json", "{\"places\": [");
  }
};

// Gives the text of the first file with that name. An unknown name fails the test but lets it run
// on with an empty text.
std::string file(const ReportFiles& files, const std::string& name) {
  for (const auto& [n, text] : files)
    if (n == name) return text;
  ADD_FAILURE() << "no file " << name;
  return "";
}

TEST_F(ReadyAnswers, EveryPullOnThisComputerGivesTheThreeAnswersByteForByte) {
  put_fixed_pulls();
  const ReportFiles files = ready_answers(store());
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  // The order is checked along with the names: each Markdown text comes directly before its CSV.
  EXPECT_EQ(names, (std::vector<std::string>{"Top complaints.md", "Top complaints.csv", "Why customers leave.md",
                                             "Why customers leave.csv", "Why customers choose.md",
                                             "Why customers choose.csv"}));
  // 4 businesses are p1, p2, p3 and r1, with p1 counted once for its two states. The date is the
  // day of building, not that of a pull.
  const std::string scope = "2 trades, 2 states, 4 businesses, pulled with your Google key, built 2025-03-14";
  // Each kind has 1 of the 4 businesses, so all bars are equal and their order comes from the
  // pulls: the kinds of the plumbers stand before those of the roofers. The single word
  // "Overcharged." accounts for two of them, the price and the payment dispute.
  const std::string bars =
      ":::bars No-show or late=25% | No callback or quote=25% | Price higher than quoted=25% | "
      "Payment dispute=25% | Mess left behind=25% | Rude or unprofessional=25%";
  const std::string late_quote =
      "\"They never showed up for the appointment and never called to say why they were late.\" "
      "(Ace Plumbing, Plumbers, 1\xE2\x98\x85)";

  // 3 of the 4 businesses have a bad review, which is 75%; only Lone Star Pipes has none. In the
  // table by trade the shares are taken within the trade, so the same complaint that is 25%
  // overall is 1 of 3, or 33%, for the plumbers.
  EXPECT_EQ(file(files, "Top complaints.md"),
            "# Top complaints\n"
            "**The most common complaint is no-show or late: 1 of 4 businesses (25%) have a bad review for it.**\n"
            "::: A bad review is 3 stars or less. Google gives 5 reviews per business. " + scope + ".\n"
            "\n"
            ":::kpi Businesses read=4 | With a bad review=3 (75%) | No-show or late=1 (25%)\n"
            "\n"
            "## Which complaint is most common\n"
            "\n" + bars + "\n"
            "\n"
            "Percent of all 4 businesses with a bad review for it. A business can have more than one.\n"
            "\n"
            "## In their words\n"
            "\n"
            "> **No-show or late**: " + late_quote + "\n"
            "\n"
            "> **No callback or quote**: " + late_quote + "\n"
            "\n"
            "## Each trade's top complaint\n"
            "\n"
            "| Trade | Businesses read | With a bad review | Top complaint | Businesses with it |\n"
            "|---|---|---|---|---|\n"
            "| Plumbers | 3 | 67% | No-show or late | 1 (33%) |\n"
            "| Roofers | 1 | 100% | Mess left behind | 1 (100%) |");
  // The percentages are plain numbers without a sign, and they too are shares of the trade's own
  // businesses, given in the next to last column.
  EXPECT_EQ(file(files, "Top complaints.csv"),
            "trade,complaint,businesses,% of businesses,businesses_read,pulled\r\n"
            "Plumbers,No-show or late,1,33,3,2025-03-14\r\n"
            "Plumbers,No callback or quote,1,33,3,2025-03-14\r\n"
            "Plumbers,Price higher than quoted,1,33,3,2025-03-14\r\n"
            "Plumbers,Payment dispute,1,33,3,2025-03-14\r\n"
            "Roofers,Mess left behind,1,100,1,2025-03-14\r\n"
            "Roofers,Rude or unprofessional,1,100,1,2025-03-14\r\n");

  // The last table counts reviews, not businesses. The plumbers have 5 reviews over both states, 3
  // of them bad, which is 60%; the roofers have 2 of 3, or 67%, and come first because the highest
  // share leads.
  EXPECT_EQ(file(files, "Why customers leave.md"),
            "# Why customers leave\n"
            "**No-show or late loses the most customers**: 1 of the 4 businesses we read (25%) have a "
            "bad review for it. Roofers has the highest share of bad reviews (67%).\n"
            "::: A bad review is 3 stars or less. " + scope + ".\n"
            "\n"
            "## Complaints that lose customers, % of all businesses\n"
            "\n" + bars + "\n"
            "\n"
            "## What this means for a maker\n"
            "\n"
            "- Fix the top complaint first: it reaches the most businesses.\n"
            "\n"
            "## Share of bad reviews by trade\n"
            "\n"
            "| Trade | Bad reviews | Reviews | % bad |\n"
            "|---|---|---|---|\n"
            "| Roofers | 2 | 3 | 67% |\n"
            "| Plumbers | 3 | 5 | 60% |");
  EXPECT_EQ(file(files, "Why customers leave.csv"),
            "trade,bad_review_pct,bad_reviews,reviews\r\nRoofers,67,2,3\r\nPlumbers,60,3,5\r\n");

  // Only the 2 five-star reviews are searched for praise. Both say professional, hence 100%, and
  // words found in one of them get 50%. In the rating table the 3 businesses with a website
  // include Top Roofs, which has no rating, so the average is (4.2 + 4.8) / 2 = 4.50. The nextdoor
  // page is on the website side of this table and the facebook page is not.
  EXPECT_EQ(file(files, "Why customers choose.md"),
            "# Why customers choose\n"
            "**Promise what happy customers praise: professional, on time and fair price.** Those words "
            "appear in 100%, 50% and 50% of the 2 five-star reviews we read.\n"
            "::: 2 five-star Google reviews. " + scope + ".\n"
            "\n"
            "## What five-star reviews praise, % of five-star reviews\n"
            "\n"
            ":::bars professional=100% | on time=50% | fair price=50% | quick=50% | friendly=50% | "
            "would recommend=50% | clean work=0% | explained things=0% | quality work=0% | honest=0%\n"
            "\n"
            "## What this means for a maker\n"
            "\n"
            "- Put the top three on the first screen of the product and the ad: that is what customers "
            "already reward.\n"
            "\n"
            "## Average rating, by what a business has\n"
            "\n"
            "| | Businesses | Average rating |\n"
            "|---|---|---|\n"
            "| Own website | 3 | 4.50 |\n"
            "| No website | 1 | 3.00 |");
  // Praise that was never found keeps its row with 0, so the list always has the same ten entries.
  EXPECT_EQ(file(files, "Why customers choose.csv"),
            "praise,five_star_reviews,pct\r\nprofessional,2,100\r\non time,1,50\r\nfair price,1,50\r\n"
            "quick,1,50\r\nfriendly,1,50\r\nwould recommend,1,50\r\nclean work,0,0\r\n"
            "explained things,0,0\r\nquality work,0,0\r\nhonest,0,0\r\n");
}

// No pull gives an empty list rather than files without content, and a folder holding only an
// unreadable file is treated the same way.
TEST_F(ReadyAnswers, WithoutAnyPullThereIsNoAnswer) {
  EXPECT_TRUE(ready_answers(store()).empty());
  test::write_file(home() / ".pipelines/raw/plumbers/IL.json", "not json");
  EXPECT_TRUE(ready_answers(store()).empty());
}

TEST_F(ReadyAnswers, PullsWithoutComplaintsSayNoComplaintMatched) {
  // A single five-star review leaves every complaint count at 0 while there is still one business
  // and one trade to report on.
  put_pull("Vets", "IA", "2025-03-01", Json::array({place("v1", "Paws", 4.9, "", {review(5, "Kind staff.")})}));
  const ReportFiles files = ready_answers(store());
  const std::string top = file(files, "Top complaints.md");
  // With no top complaint to name, this phrase takes its place, in small letters inside the
  // sentence and with a capital in the bars.
  EXPECT_NE(top.find("**The most common complaint is no complaint matched: 0 of 1 businesses (0%)"), std::string::npos);
  EXPECT_NE(top.find(":::bars No complaint matched=0%"), std::string::npos);
  EXPECT_EQ(file(files, "Top complaints.csv"), "business\r\n");
  // The only trade still counts as the one with the highest share, even when that share is 0%.
  EXPECT_NE(file(files, "Why customers leave.md").find("(0%) have a bad review for it. Vets has the highest share of bad reviews (0%)."),
            std::string::npos);
}

}  // namespace
}  // namespace vt::reviews
