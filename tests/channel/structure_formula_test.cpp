/*
 * Checks the path from labelled beats to a shared formula. prep() works on one video's JSON in
 * place: it sorts the beats, gives each a part, and adds the hook and body lists, the opening and
 * ending types and the pattern flags under "f". lift() then compares the "rel" of videos with and
 * without one flag, formula() finds the steps that enough videos share, and frow() draws those
 * steps as HTML. Small builders make the JSON, so that a test row states just times and types.
 */
#include "channel/structure_formula.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::channel {
namespace {

// A beat in short form, start in seconds and type; video() adds the other keys.
struct B {
  double t;
  const char* type;
};

// Builds a video as it looks before prep(). The description and text are the same in each beat, as
// no test here depends on them.
Json video(double duration, const std::vector<B>& beats) {
  Json list = Json::array();
  for (const B& beat : beats) {
    list.push_back({{"t", beat.t}, {"type", beat.type}, {"what", "w"}, {"text", "x"}});
  }
  return Json{{"dur", duration}, {"beats", list}};
}

// For a video that has been through prep(), which writes the part read here.
std::vector<std::string> parts(const Json& prepared) {
  std::vector<std::string> out;
  for (const Json& beat : prepared["beats"]) out.push_back(beat["part"]);
  return out;
}

// Takes a bare list of beats, so it serves the hook and the body alike.
std::vector<double> starts(const Json& list) {
  std::vector<double> out;
  for (const Json& beat : list) out.push_back(beat["t"]);
  return out;
}

TEST(StructureFormula, PartRuleSplitsHookBodyAndCallToAction) {
  // The 60 % line depends on the length: for 30 s it lies at 18 s, so the ask at 20 s opens the
  // call to action and the payoff at 25 s belongs to it too. For 10 s it lies at 6 s, so a lone
  // ask at 7 s is call to action and the body stays empty, though the hook list still holds that
  // beat.
  struct Case {
    const char* name;
    Json video;
    std::vector<std::string> parts;
    std::vector<double> hook;
    std::vector<double> body;
    const char* open;
    const char* end;
  } cases[] = {
      {"hook body cta", video(30, {{0, "curiosity"}, {5, "information"}, {20, "ask"}, {25, "payoff"}}),
       {"hook", "body", "cta", "cta"}, {0}, {5}, "curiosity", "payoff"},
      // No beat before 3 s: the first beat alone is the hook list but keeps its own part.
      {"late first beat", video(20, {{4, "emotion"}, {10, "information"}}), {"body", "body"},
       {4}, {4, 10}, "emotion", "information"},
      {"late first beat is an ask", video(10, {{7, "ask"}}), {"cta"}, {7}, {}, "ask", "ask"},
      // An ask before 60 % of the video is body; the call to action starts at the later one.
      {"early ask is body", video(100, {{1, "curiosity"}, {55, "ask"}, {70, "ask"}, {80, "filler"}}),
       {"hook", "body", "cta", "cta"}, {1}, {55}, "curiosity", "filler"},
      {"one beat at zero", video(10, {{0, "proof"}}), {"hook"}, {0}, {}, "proof", "proof"},
      // Beats arrive out of order: they are put in time order, equal times keeping theirs.
      {"unsorted", video(30, {{9, "proof"}, {1, "payoff"}, {9, "filler"}}),
       {"hook", "body", "body"}, {1}, {9, 9}, "payoff", "filler"},
  };
  // Not const, because prep() writes its results into the video itself.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    prep(c.video);
    EXPECT_EQ(parts(c.video), c.parts);
    EXPECT_EQ(starts(c.video["hook"]), c.hook);
    EXPECT_EQ(starts(c.video["body"]), c.body);
    EXPECT_EQ(c.video["open"], c.open);
    EXPECT_EQ(c.video["end"], c.end);
  }
  // Two beats at 9 s look alike in the list of starts, so their types are compared here to show
  // that proof stayed ahead of filler.
  Json unsorted = video(30, {{9, "proof"}, {1, "payoff"}, {9, "filler"}});
  prep(unsorted);
  EXPECT_EQ(unsorted["beats"][1]["type"], "proof");
  EXPECT_EQ(unsorted["beats"][2]["type"], "filler");
}

TEST(StructureFormula, PatternsTestTheirEdges) {
  // Rows come in pairs on both sides of a limit. Early proof is measured in seconds, below 13;
  // early payoff and ask are shares of the length, below 0.35 and 0.5. Filler must exceed 30 %: 3
  // of 10 is exactly that and fails, while 4 of 13 is about 31 % and passes. A loop is held if the
  // first payoff comes after 60 % of the video, 30 s of 50, or does not come at all, provided
  // there is a curiosity beat.
  struct Case {
    const char* name;
    Json video;
    const char* key;
    bool expected;
  } cases[] = {
      {"opens on curiosity", video(20, {{0, "curiosity"}, {9, "payoff"}}), "opens_curiosity", true},
      {"late first beat still opens", video(20, {{4, "emotion"}}), "opens_emotion", true},
      {"opens on info", video(20, {{0, "information"}}), "opens_info", true},
      {"opens on info, not curiosity", video(20, {{0, "information"}}), "opens_curiosity", false},
      {"emotion in the body", video(30, {{0, "proof"}, {10, "emotion"}}), "story_in_body", true},
      {"emotion only in the hook", video(30, {{0, "emotion"}, {10, "proof"}}), "story_in_body",
       false},
      {"proof at 12.9 s", video(60, {{12.9, "proof"}}), "proof_early", true},
      {"proof at 13 s", video(60, {{13, "proof"}}), "proof_early", false},
      {"question never answered", video(50, {{0, "curiosity"}}), "loop_held", true},
      {"answer after 60 %", video(50, {{0, "curiosity"}, {31, "payoff"}}), "loop_held", true},
      {"answer at 60 %", video(50, {{0, "curiosity"}, {30, "payoff"}}), "loop_held", false},
      {"no question", video(50, {{40, "payoff"}}), "loop_held", false},
      // The first payoff counts even when it comes before the first question.
      {"payoff before question", video(50, {{5, "payoff"}, {10, "curiosity"}, {45, "payoff"}}),
       "loop_held", false},
      {"payoff at 0.34", video(100, {{34, "payoff"}}), "payoff_early", true},
      {"payoff at 0.35", video(100, {{35, "payoff"}}), "payoff_early", false},
      {"ask at 0.49", video(100, {{49, "ask"}}), "ask_early", true},
      {"ask at 0.5", video(100, {{50, "ask"}}), "ask_early", false},
      {"3 of 10 filler", video(100, {{0, "filler"}, {1, "filler"}, {2, "filler"}, {10, "proof"},
                                     {20, "proof"}, {30, "proof"}, {40, "proof"}, {50, "proof"},
                                     {60, "proof"}, {70, "proof"}}),
       "filler_heavy", false},
      {"4 of 13 filler", video(100, {{0, "filler"}, {1, "filler"}, {2, "filler"}, {3, "filler"},
                                     {10, "proof"}, {20, "proof"}, {30, "proof"}, {40, "proof"},
                                     {50, "proof"}, {60, "proof"}, {70, "proof"}, {80, "proof"},
                                     {90, "proof"}}),
       "filler_heavy", true},
      {"ends on payoff", video(20, {{0, "curiosity"}, {15, "payoff"}}), "ends_payoff", true},
      {"ends on ask", video(20, {{0, "curiosity"}, {15, "ask"}}), "ends_ask", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    prep(c.video);
    // A pattern that does not hold is still written, as false, so the number of flags equals the
    // number of rules.
    ASSERT_EQ(c.video["f"].size(), kPatternRules.size());
    EXPECT_EQ(c.video["f"][c.key], c.expected);
  }
  Json checked = video(20, {{0, "curiosity"}});
  prep(checked);
  std::size_t i = 0;
  // Walks flags and rules side by side, which ties the order of the flags to the order of
  // kPatternRules.
  for (const auto& [key, value] : checked["f"].items()) EXPECT_EQ(key, kPatternRules[i++].key);
}

TEST(StructureFormula, PrepNeedsABeatAndKeepsTheLabellersOtherKeys) {
  // An empty list of beats and a missing one are refused alike, since a video without beats has no
  // opening or ending type.
  Json empty = video(10, {});
  EXPECT_THROW(prep(empty), std::invalid_argument);
  Json none = Json{{"dur", 10}};
  EXPECT_THROW(prep(none), std::invalid_argument);
  Json kept = video(10, {{0, "proof"}});
  // One foreign key on a beat and one on the video: both must survive the sorting and the added
  // results.
  kept["beats"][0]["confidence"] = 0.9;
  kept["views"] = 1200;
  prep(kept);
  EXPECT_EQ(kept["beats"][0]["confidence"], 0.9);
  EXPECT_EQ(kept["views"], 1200);
}

// Makes videos holding nothing but the two values lift() needs, so prep() is not involved. The
// first `with` of them carry the flag as true and share one "rel", which makes each side's median
// the number passed in.
Json pool(int with, int without, double rel_with, double rel_without) {
  Json videos = Json::array();
  for (int i = 0; i < with + without; ++i) {
    bool has = i < with;
    videos.push_back({{"rel", has ? rel_with : rel_without}, {"f", {{"ends_ask", has}}}});
  }
  return videos;
}

TEST(StructureFormula, LiftNeedsThirtyVideosOnEachSide) {
  // 29 on either side gives no result however large the other side is; 30 on both is enough.
  EXPECT_FALSE(lift(pool(29, 40, 2.0, 1.0), "ends_ask").has_value());
  EXPECT_FALSE(lift(pool(40, 29, 2.0, 1.0), "ends_ask").has_value());
  // The lift is the quotient of the medians, 3.0 / 1.5 = 2.0, followed by the sizes of the two
  // sides.
  EXPECT_EQ(lift(pool(30, 30, 3.0, 1.5), "ends_ask"), (Lift{2.0, 30, 30}));
  // A median of 0 on the side without divides by 1.
  EXPECT_EQ(lift(pool(30, 31, 0.5, 0.0), "ends_ask"), (Lift{0.5, 30, 31}));
  // A key no video carries leaves every video on the side without.
  EXPECT_FALSE(lift(pool(30, 30, 1, 1), "opens_info").has_value());
}

// Ten videos of 63 s: body slices are 10 s wide from 3 s on.
Json ten_videos(const std::vector<std::vector<B>>& beats_per_video) {
  Json videos = Json::array();
  // The fixed length keeps the slice edges at 3, 13, 23 s and so on, so a beat's slice can be read
  // off its time.
  for (const auto& beats : beats_per_video) videos.push_back(video(63, beats));
  return videos;
}

TEST(StructureFormula, FormulaKeepsStepsSharedByThirtyPercent) {
  std::vector<std::vector<B>> three_of_ten(10, {{0, "filler"}, {60, "ask"}});
  // The proof at 14 s falls into the slice from 13 to 23 s in 3 of 10 videos, a share of exactly
  // 0.3, which is still kept.
  for (int i = 0; i < 3; ++i) three_of_ten[i] = {{0, "filler"}, {14, "proof"}, {60, "ask"}};
  std::vector<FormulaStep> steps = formula(ten_videos(three_of_ten));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], (FormulaStep{"filler", 0, 1.0}));
  EXPECT_EQ(steps[1], (FormulaStep{"proof", 14, 0.3}));
  EXPECT_EQ(steps[2], (FormulaStep{"ask", 60, 1.0}));

  std::vector<std::vector<B>> two_of_ten(10, {{0, "filler"}, {60, "ask"}});
  // One video fewer makes the share 0.2, and just the hook and the ending remain.
  for (int i = 0; i < 2; ++i) two_of_ten[i] = {{0, "filler"}, {14, "proof"}, {60, "ask"}};
  EXPECT_EQ(formula(ten_videos(two_of_ten)).size(), 2u);

  // Videos without beats still count in N: 3 of 11 is under 30 %.
  Json eleven = ten_videos(three_of_ten);
  // The added video lowers the proof's share to about 0.27, while hook and ending stay far above
  // the limit at 10 of 11.
  eleven.push_back(Json{{"dur", 40}, {"beats", Json::array()}});
  EXPECT_EQ(formula(eleven).size(), 2u);
}

TEST(StructureFormula, FormulaTiesGoToTheTypeCollectedFirst) {
  std::vector<std::vector<B>> videos(10, {{0, "filler"}, {60, "ask"}});
  // Emotion and proof each occur in 4 of 10 videos within the slice from 3 to 13 s, so they tie at
  // 0.4. Proof has the earlier time, 4 s against 5 s, which shows that time does not settle the
  // tie.
  for (int i = 0; i < 4; ++i) videos[i] = {{0, "filler"}, {5, "emotion"}, {60, "ask"}};
  for (int i = 4; i < 8; ++i) videos[i] = {{0, "filler"}, {4, "proof"}, {60, "ask"}};
  std::vector<FormulaStep> steps = formula(ten_videos(videos));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1].type, "emotion");
  // The counts stay the same, but the first video now brings a proof, so proof is met first and
  // wins.
  std::swap(videos[0], videos[7]);
  EXPECT_EQ(formula(ten_videos(videos))[1].type, "proof");
}

TEST(StructureFormula, FormulaCountsEachTypeOncePerVideoAndLeavesTheLastBeatToTheEnding) {
  // Two proofs in one slice count once, at the first; the ending's proof is not in any slice.
  Json videos = Json::array();
  // The beats at 4 and 8 s share the slice from 3 to 13 s. Counting both would give a share of 2.0
  // or a mean of 6 s instead of 4. The beat at 12 s lies in that slice too, but as the last one it
  // makes up the ending.
  videos.push_back(video(63, {{1, "curiosity"}, {4, "proof"}, {8, "proof"}, {12, "proof"}}));
  std::vector<FormulaStep> steps = formula(videos);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], (FormulaStep{"curiosity", 1, 1.0}));
  EXPECT_EQ(steps[1], (FormulaStep{"proof", 4, 1.0}));
  EXPECT_EQ(steps[2], (FormulaStep{"proof", 12, 1.0}));

  // A single beat at 0 s is both the hook and the ending; the step means are averages.
  Json singles = Json::array();
  singles.push_back(video(10, {{0, "payoff"}}));
  singles.push_back(video(10, {{2, "payoff"}}));
  // The starts 0 and 2 s average to 1 s, and this appears twice because the same beats feed both
  // the hook step and the ending step.
  steps = formula(singles);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], (FormulaStep{"payoff", 1, 1.0}));
  EXPECT_EQ(steps[1], (FormulaStep{"payoff", 1, 1.0}));
  EXPECT_TRUE(formula(Json::array()).empty());
}

TEST(StructureFormula, BeatRowShowsEachStepWithItsColourTimeAndShare) {
  // The values sit on rounding edges: 12.5 s is shown as 12 and 0.305 as 30%, so a half is not
  // rounded up here. The label is a display name, "Info" for information, and the separator stands
  // between steps, not after the last.
  std::vector<FormulaStep> steps = {{"curiosity", 0.4, 1.0}, {"information", 12.5, 0.305}};
  EXPECT_EQ(frow(steps),
            "<div class=\"frow\"><span class=\"fst\"><span class=\"blk\" "
            "style=\"background:#7c3aed\">Curiosity</span><span class=\"fm\">~0 s</span>"
            "<span class=\"fm\">100% of videos</span></span><span class=\"farr\">\xE2\x86\x92"
            "</span><span class=\"fst\"><span class=\"blk\" style=\"background:#1d4ed8\">Info"
            "</span><span class=\"fm\">~12 s</span><span class=\"fm\">30% of videos</span>"
            "</span></div>");
  // Without steps the outer element is still written, just empty.
  EXPECT_EQ(frow({}), "<div class=\"frow\"></div>");
}

}  // namespace
}  // namespace vt::channel
