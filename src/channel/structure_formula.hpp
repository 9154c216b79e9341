#pragma once
// The beat vocabulary that every video report reads: the seven beat types with their colours
// and short names, the part rule (hook, body, call to action), the eleven yes/no patterns of a
// video, the lift of a pattern against views, and the structure formula (the most common kind
// of beat at eight steps of a video) with its HTML beat row.
//
// A video record is a JSON object with `dur` (seconds) and `beats`, a list of beat objects
// {`t`, `type`, `what`, `text`, ...} in order of `t`; other keys (`views`, `rel`, `band`) ride
// along untouched. Everything here is pure and safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::channel {

struct BeatType {
  const char* type;     // the label, e.g. "information"
  const char* colour;   // the block colour every page uses, e.g. "#1d4ed8"
  const char* name;     // the short name on a block, e.g. "Info"
  const char* meaning;  // what the labeller is told the type means
};

// The seven beat types in display order: every table, legend and count walks them so.
inline constexpr std::array<BeatType, 7> kBeatTypes = {{
    {"curiosity", "#7c3aed", "Curiosity", "a question or open loop the viewer wants closed"},
    {"payoff", "#0f766e", "Payoff", "the answer that closes an earlier open loop"},
    {"information", "#1d4ed8", "Info", "a useful fact, step or tip"},
    {"proof", "#b45309", "Proof", "a real result, number or demo that shows it works"},
    {"emotion", "#be185d", "Emotion", "a story, feeling or personal moment"},
    {"ask", "#a83232", "Ask", "follow, comment, buy, link, subscribe"},
    {"filler", "#9ca3af", "Filler", "small talk with no new value"},
}};

// The types that give the viewer something; `ask` and `filler` give nothing.
inline constexpr std::array<const char*, 5> kValueTypes = {"curiosity", "payoff", "information",
                                                           "proof", "emotion"};

// True for one of the seven beat types (exact, lower case).
bool is_beat_type(std::string_view type);
// The block colour and the short name of a beat type; "" for anything else.
std::string_view beat_colour(std::string_view type);
std::string_view beat_name(std::string_view type);

struct PatternRule {
  const char* key;
  const char* heading;  // shown as the pattern's title
  const char* reason;   // shown under it: why it may matter
};

// The eleven patterns of a video, in the order the pages list them.
extern const std::array<PatternRule, 11> kPatternRules;

// Beats start in the hook before this many seconds.
inline constexpr double kHookSeconds = 3.0;

// Sets `part` ("hook", "body" or "cta") on every beat of the video and adds `hook` (the hook
// beats, or the first beat alone when none starts in the hook), `body`, `open` and `end` (the
// first and last beat's types) and `f` (pattern key -> true/false) to it. The beats are put in
// order of `t` first (equal times keep their order). Throws std::invalid_argument when the
// video has no beats.
void prep(Json& video);

struct Lift {
  double ratio = 1.0;  // median `rel` with the pattern / median `rel` without
  int with = 0;
  int without = 0;
  bool operator==(const Lift&) const = default;
};

// Fewer videos than this on either side of a pattern give no lift.
inline constexpr int kLiftMinimumSide = 30;

// The lift of a pattern over prepared videos carrying `rel`; nothing when either side has
// fewer than kLiftMinimumSide videos. A median of 0 on the side without counts as 1.
std::optional<Lift> lift(const Json& videos, std::string_view pattern_key);

struct FormulaStep {
  std::string type;    // the most common beat type at this step
  double mean_t = 0;   // mean start time of those beats, seconds
  double share = 0;    // share of all videos that have it there, 0 to 1
  bool operator==(const FormulaStep&) const = default;
};

// Steps shared by fewer than this share of the videos are left out.
inline constexpr double kFormulaMinimumShare = 0.3;

// The structure formula of a list of videos, in the list's order (which breaks ties): at most
// eight steps (the hook, six slices of the body, the ending), each kept only when at least
// kFormulaMinimumShare of all the videos (those without beats too) share its type.
std::vector<FormulaStep> formula(const Json& videos);

// The HTML beat row of a formula: div.frow with one span.fst per step (a coloured span.blk
// with the short name, then "~12 s" and "30% of videos" in span.fm), separated by span.farr
// arrows. The page that shows it supplies the style.
std::string frow(const std::vector<FormulaStep>& steps);

// A beat's start in seconds: its `t` when that is a number, else 0.
double beat_start(const Json& beat);

}  // namespace vt::channel
