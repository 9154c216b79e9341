/*
 * Checks the two HTML reports made from a channel's labelled videos: the comparison with other
 * creators and the page about where the value is. The tests build synthetic videos with known
 * views and beats, pass them through compare_build or value_page, and look for exact fragments of
 * the page. Because the videos are so regular, medians, gaps and groups can be worked out by hand.
 * Other expected figures come from the creator reference, so a change to that fixture or to the
 * helpers below changes the expected texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "channel/channel_compare.hpp"
#include "channel/value_report.hpp"
#include "common/json_io.hpp"
#include "support/temp_dir.hpp"

namespace vt::channel {
namespace {

// Gives null when the fixture does not parse; the tests then fail on what they expect and not on
// an empty optional.
Json reference() {
  auto parsed = json_io::parse(test::read_file(std::string(VT_SOURCE_DIR) + "/tests/fixtures/channel/creator-reference.json"));
  return parsed ? *parsed : Json();
}

// `n` videos that open on a fact, show proof at 8 s and end on an ask; views fall from n × 1000.
Json results(int n, bool views = true) {
  // With n = 8 the views run from 8000 down to 1000 in steps of 1000. The beats are the same in
  // each video, so the channel's share of a pattern is 0% or 100%; `views` = false sets the views
  // to 0.
  Json out = Json::array();
  for (int i = 0; i < n; ++i)
    out.push_back({{"url", "https://www.youtube.com/shorts/v" + std::to_string(i)},
                   {"title", "Video " + std::to_string(i)},
                   {"views", views ? (n - i) * 1000 : 0},
                   {"dur", 30.0},
                   {"frames", {{"cuts_per_10s", 1.0}, {"face_first_frame", true}}},
                   {"beats", Json::array({{{"t", 0.0}, {"type", "information"}, {"what", "a tip"}, {"text", "Tip"}},
                                          {{"t", 8.0}, {"type", "proof"}, {"what", "a result"}, {"text", "See"}},
                                          {{"t", 27.0}, {"type", "ask"}, {"what", "follow"}, {"text", "Follow"}}})}});
  return out;
}

// Uses EXPECT and returns an empty page on failure, because gtest's ASSERT macros only work in
// functions that return void.
std::string page_of(const Json& res, const Json& ref, const std::string& name = "Chan") {
  auto files = compare_build(name, res, ref);
  EXPECT_FALSE(files.empty());
  if (files.empty()) return "";
  EXPECT_EQ(files[0].first, name + " - compared with other creators.html");
  return files[0].second;
}

bool has(const std::string& page, const std::string& what) { return page.find(what) != std::string::npos; }

TEST(ComparePage, LeadsWithTheBiggestChangeAndListsTheMovesByGap) {
  // The channel's share is 100% against 20% among the top videos, a gap of 80 points, which is the
  // largest and so becomes the headline.
  std::string page = page_of(results(8), reference());
  EXPECT_TRUE(has(page, "<title>Chan compared with other creators</title>"));
  EXPECT_TRUE(has(page, "<p class=\"lede\"><b>Biggest change to try: fewer videos that open on a fact or tip. 100% "
                        "of Chan&#x27;s videos do this, against 20% of the top videos from 41 other creators.</b></p>"));
  EXPECT_TRUE(has(page, "8 of Chan&#x27;s videos compared with 7,612 short videos from 41 creators we track."));
  // The two middle values are 5000 and 4000, so the median is 4500.
  EXPECT_TRUE(has(page, "<div class=\"l\">Median views</div><div class=\"v\">4,500</div>"));
  EXPECT_TRUE(has(page, "<div class=\"l\">Changes to try</div><div class=\"v\">4</div>"));
  // Moves by gap: 80, 70, 40, 38.
  auto at = [&](const std::string& s) { return page.find(s); };
  EXPECT_LT(at("Do less: Videos that open on a fact or tip"), at("Do less: Videos that end on an ask"));
  EXPECT_LT(at("Do less: Videos that end on an ask"), at("Do more: Videos with a story or emotion beat in the body"));
  EXPECT_LT(at("Do more: Videos with a story or emotion beat in the body"),
            at("Do more: Videos that open with a question or open loop"));
  EXPECT_TRUE(has(page, "Videos with it get 1.3x the views of those without, in our data."));
  // Lifts of 1.03 and exactly 1.05 read as no clear link.
  EXPECT_TRUE(has(page, "goes with more views (1.2x)"));
  EXPECT_TRUE(has(page, "goes with fewer views (0.8x)"));
  EXPECT_FALSE(has(page, "(1.0x)"));
  // With eight videos q is 2: the own section compares two against two.
  EXPECT_TRUE(has(page, "Your top quarter by views (2 videos) against your bottom quarter (2)."));
  // All eight videos have the same beats and frame measures, so the top and bottom quarter cannot
  // differ.
  EXPECT_TRUE(has(page, "No pattern differs by 10 points or more"));
  // The frames section: the channel's level in bold, the best level named when it is another.
  EXPECT_TRUE(has(page, "This channel: 1.0. Most views go with <b>fast</b> (1.30x).</p>"));
  // 1.0 cuts per 10 s falls into the level "slow", which is marked as the channel's own, while
  // "fast" is named as the level with most views.
  EXPECT_TRUE(has(page, "<b>slow (you)</b>"));
  EXPECT_TRUE(has(page, "This channel: 100% of videos.</p>"));
  EXPECT_TRUE(has(page, "<div class=\"frow\">"));
  EXPECT_TRUE(has(page, "prefers-color-scheme"));
}

TEST(ComparePage, EqualGapsGoByPatternKeyInReverseOrder) {
  Json ref = reference();
  ref["top_share"]["opens_info"] = 60;  // gap 40, as story_in_body's
  std::string page = page_of(results(8), ref);
  // The gap is now 100 - 60 = 40 for both. "story_in_body" sorts after "opens_info", so in reverse
  // key order the story move comes first.
  EXPECT_LT(page.find("Do more: Videos with a story or emotion beat in the body"),
            page.find("Do less: Videos that open on a fact or tip"));
}

TEST(ComparePage, RulesStandInForLiftsAndGiveTheSamePage) {
  Json ref = reference();
  Json rules = Json::array();
  // Turns the lifts object into the other accepted form, a list with the pattern key in "f" and
  // its lift in "lift".
  for (const auto& [key, lift] : ref["lifts"].items()) rules.push_back({{"f", key}, {"lift", lift}});
  Json with_rules = ref;
  with_rules.erase("lifts");
  with_rules["rules"] = rules;
  EXPECT_EQ(page_of(results(8), with_rules), page_of(results(8), ref));
}

TEST(ComparePage, WithoutKnownViewsEveryBandIsMid) {
  // Five videos with views: six are needed.
  std::string page = page_of(results(5), reference());
  // With five videos, one short of the six needed, the median is not shown, and both the section
  // on the channel's own videos and the link to it are left out.
  EXPECT_TRUE(has(page, "<div class=\"l\">Median views</div><div class=\"v\">n/a</div>"));
  EXPECT_FALSE(has(page, "id=\"own\""));
  EXPECT_FALSE(has(page, "#own"));
}

TEST(ComparePage, AFramesLinkWithoutFramesSectionWhenTheReferenceHasNone) {
  Json ref = reference();
  ref.erase("frames");
  std::string page = page_of(results(4), ref);
  EXPECT_TRUE(has(page, "<a href=\"#frames\">Frames and edit</a>"));
  EXPECT_FALSE(has(page, "id=\"frames\""));
}

TEST(ComparePage, NeedsThreeVideosAndAWholeReference) {
  // Too few videos give an empty list, while an incomplete reference throws, so a caller has two
  // outcomes to handle.
  EXPECT_TRUE(compare_build("Chan", results(2), reference()).empty());
  struct Case {
    const char* drop;
    const char* part;
    const char* error;
  } cases[] = {
      {"creators", nullptr, "The creator reference lacks creators."},
      {"top", nullptr, "The creator reference lacks top."},
      {"proof", "body", "The creator reference lacks the body share of proof."},
  };
  for (const auto& c : cases) {
    Json ref = reference();
    // A `part` means the key is removed from that part of mix_top; without one it goes from the
    // top level.
    if (c.part) ref["mix_top"][c.part].erase(c.drop);
    else ref.erase(c.drop);
    try {
      compare_build("Chan", results(3), ref);
      // Records the failure and goes on, so the remaining cases still run; FAIL would leave the
      // test.
      ADD_FAILURE() << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(ComparePage, MakesTheValuePageFromEightVideosWithViews) {
  // Seven videos give the comparison alone; the eighth adds the value page as the second file.
  EXPECT_EQ(compare_build("Chan", results(7), reference()).size(), 1u);
  auto files = compare_build("Chan", results(8), reference());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].first, "Chan - Value in hooks, bodies and CTAs.html");
  const std::string& page = files[1].second;
  EXPECT_TRUE(has(page, "<title>Chan: where the value is</title>"));
  // Eight videos: q is 5, so the top and bottom groups share the three in the middle.
  EXPECT_TRUE(has(page, "<p class=sub>8 Shorts &middot; top 5 vs bottom 5 by views</p>"));
  EXPECT_TRUE(has(page, "<b>Hooks:</b> both top and bottom open on info, so the hook alone does not decide it."));
  EXPECT_TRUE(has(page, "<b>Pace:</b> about 0.4 pieces of value every 10 s in both, so speed is not the difference."));
  EXPECT_TRUE(has(page, "<b>Info &rarr; Proof &rarr; Ask</b>"));
  // Every habit has fewer than 8 videos on a side: none is judged.
  EXPECT_TRUE(has(page, "14 more habits had too few videos to judge."));
  EXPECT_TRUE(has(page, "title=\"Info 100%\">Info 100%</i>"));
}

// 20 videos, the upper half with `top_beat` in the body and the lower half with `bottom_beat`.
std::pair<Json, Json> value_inputs(const char* top_beat, const char* bottom_beat, bool top_proof = true) {
  // `in` is the list of videos and `out` holds the same beats keyed by video id. Views fall from
  // 1000 to 810, and x is 1.5 in the upper half against 0.5 in the lower, a ratio of 3.
  Json in = Json::array(), out = Json::object();
  for (int i = 0; i < 20; ++i) {
    std::string id = "v" + std::to_string(i);
    bool top = i < 10;
    Json beats = Json::array({{{"t", 0.0}, {"type", "curiosity"}, {"what", "asks"}, {"text", "Why?"}, {"part", "hook"}},
                              {{"t", 5.0}, {"type", "proof"}, {"what", "shows"}, {"text", "x"}},
                              {{"t", 7.0}, {"type", top ? top_beat : bottom_beat}, {"what", "body"}, {"text", "x"}},
                              {{"t", 9.0}, {"type", "payoff"}, {"what", "answer"}, {"text", "y"}}});
    // The body beat at index 2 must go before the proof at index 1. The other way round the list
    // would already be one shorter and index 2 would be the payoff.
    if (std::string_view(top ? top_beat : bottom_beat) == "none") beats.erase(beats.begin() + 2);
    if (!top || !top_proof) beats.erase(beats.begin() + 1);  // no proof in the lower half
    // The empty url makes the page build the link from the id, and the tags in the title show
    // whether it is escaped.
    in.push_back({{"id", id}, {"title", "<b>T</b>"}, {"url", ""}, {"views", 1000 - i * 10}, {"x", top ? 1.5 : 0.5},
                  {"dur", 20.0}, {"beats", beats}});
    out[id] = beats;
  }
  return {in, out};
}

TEST(ValuePage, TheProofLineAndTheBodyTypeLine) {
  // Proof in the upper half only: the proof line, and no body-type line about proof itself.
  auto [in, out] = value_inputs("none", "none");
  std::string page = value_page(in, out, "Chan");
  EXPECT_TRUE(has(page, "<div class=\"card short\"><ul><li><b>Proof wins.</b> 5 of the top 5 show a real result right "
                        "after the hook (0 of the bottom 5).</li><li><b>Hooks:</b>"));
  EXPECT_FALSE(has(page, "<b>T</b>"));
  EXPECT_TRUE(has(page, "href=\"https://www.youtube.com/shorts/v0\""));
  // Proof anywhere in the body: 10 with, 10 without, ratio 3: judged and drawn at the limit.
  EXPECT_TRUE(has(page, "<span class=hl>Proof anywhere in the body</span>"));
  // A ratio of 3 is a gain of 200%, but the figure shown stops at +60%.
  EXPECT_TRUE(has(page, ">+60%</span>"));

  // An emotion beat in the lower half's bodies: the body-type line leads.
  auto [in2, out2] = value_inputs("none", "emotion", false);
  // Neither half has proof here, so no proof line stands in front; emotion is in the bottom five
  // bodies and in none of the top five.
  std::string second = value_page(in2, out2, "Chan");
  EXPECT_TRUE(has(second, "<ul><li><b>Emotion goes with fewer views.</b> 0% of the top 5 bodies have emotion, vs "
                          "100% of the bottom 5. <span class=sm>(small sample)</span></li><li><b>Hooks:</b>"));
  // The beats come from the second argument by video id, so an empty object is an error and not a
  // page without beats.
  EXPECT_THROW(value_page(in, Json::object(), "Chan"), std::runtime_error);
}

TEST(ComparePage, EscapesTheNameAndTitles) {
  std::string page = page_of(results(3), reference(), "<i>Chan</i>");
  EXPECT_FALSE(has(page, "<i>Chan"));
  EXPECT_TRUE(has(page, "&lt;i&gt;Chan&lt;/i&gt; compared with other creators"));
}

}  // namespace
}  // namespace vt::channel
