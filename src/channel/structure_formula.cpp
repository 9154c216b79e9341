/*
 * Reads the structure of videos from their labelled beats. prep() sorts one video's beats, gives
 * each a part and stores the pattern answers under `f`; lift() later compares `rel` between videos
 * with and without one such answer. formula() works from the beats alone, without the parts or
 * `f`, and frow() draws its steps. The first and last beats stand for the opening and the ending
 * throughout, so the beats must be in time order before anything but prep() reads them.
 */
#include "channel/structure_formula.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "channel/report_numbers.hpp"

namespace vt::channel {

// Each key here is also a member that patterns() writes. lift() reads a key it does not find as
// false, so a key renamed on one side only would give no lift instead of an error.
const std::array<PatternRule, 11> kPatternRules = {{
    {"opens_curiosity", "Videos that open with a question or open loop",
     "A question in the first 3 seconds gives a reason to stay for the answer."},
    {"opens_emotion", "Videos that open with a feeling or a story",
     "People stop for a person and a moment before they stop for a fact."},
    {"opens_info", "Videos that open on a fact or tip",
     "A plain fact can be skipped once it is heard."},
    {"story_in_body", "Videos with a story or emotion beat in the body",
     "A feeling keeps people watching between the useful parts."},
    {"proof_early", "Videos that show proof in the first 13 seconds",
     "A real result early makes the rest believable."},
    {"loop_held", "Videos that keep the question open until late",
     "If the answer comes late, viewers stay to get it."},
    {"payoff_early", "Videos that give the answer in the first third",
     "Once the question is answered, there is no reason to keep watching."},
    {"ask_early", "Videos that ask for a follow or sale in the first half",
     "An early ask reads as an ad before any value is given."},
    {"filler_heavy", "Videos that are over 30% small talk", "Filler gives people time to swipe."},
    {"ends_payoff", "Videos that end on the payoff",
     "Ending on the answer closes the video cleanly."},
    {"ends_ask", "Videos that end on an ask",
     "One ask after the value is given asks for something in return."},
}};

namespace {

const BeatType* find_type(std::string_view type) {
  for (const BeatType& known : kBeatTypes) {
    if (type == known.type) return &known;
  }
  return nullptr;
}

// A missing or non-string type reads as "", which equals none of the known types.
std::string type_of(const Json& beat) {
  auto found = beat.find("type");
  return found != beat.end() && found->is_string() ? found->get<std::string>() : std::string();
}

double number_or(const Json& record, const char* key, double fallback) {
  auto found = record.find(key);
  return found != record.end() && found->is_number() ? found->get<double>() : fallback;
}

// The earliest start of a beat of that type, if any.
std::optional<double> first_start(const Json& beats, std::string_view type) {
  // The first match is the earliest one only because prep() has sorted the beats.
  for (const Json& beat : beats) {
    if (type_of(beat) == type) return beat_start(beat);
  }
  return std::nullopt;
}

bool any_before(const Json& beats, std::string_view type, double limit) {
  for (const Json& beat : beats) {
    if (type_of(beat) == type && beat_start(beat) < limit) return true;
  }
  return false;
}

// Needs at least one beat, since it reads the first and the last; prep() has checked that.
Json patterns(const Json& beats, const Json& body, double duration) {
  const std::string open = type_of(beats.front());
  const std::string end = type_of(beats.back());
  std::size_t fillers = 0;
  for (const Json& beat : beats) fillers += type_of(beat) == "filler";
  bool story_in_body = false;
  for (const Json& beat : body) story_in_body = story_in_body || type_of(beat) == "emotion";
  std::optional<double> curiosity = first_start(beats, "curiosity");
  std::optional<double> payoff = first_start(beats, "payoff");

  Json f = Json::object();
  f["opens_curiosity"] = open == "curiosity";
  f["opens_emotion"] = open == "emotion";
  f["opens_info"] = open == "information";
  f["story_in_body"] = story_in_body;
  f["proof_early"] = any_before(beats, "proof", 13.0);
  // A question that is never answered counts as held. In a 60 s video the first payoff must come
  // after 36 s to hold the loop and before 21 s to be early; one at 30 s sets neither flag.
  f["loop_held"] = curiosity.has_value() && (!payoff || *payoff > 0.6 * duration);
  f["payoff_early"] = payoff.has_value() && *payoff < 0.35 * duration;
  // Without a known duration the limit is 0, so an ask at 0 s or later is not early.
  f["ask_early"] = any_before(beats, "ask", 0.5 * duration);
  // More than 30 % filler, counted exactly: 3 of 10 is not, 4 of 13 is.
  f["filler_heavy"] = fillers * 10 > beats.size() * 3;
  f["ends_payoff"] = end == "payoff";
  f["ends_ask"] = end == "ask";
  return f;
}

}  // namespace

bool is_beat_type(std::string_view type) { return find_type(type) != nullptr; }

std::string_view beat_colour(std::string_view type) {
  const BeatType* known = find_type(type);
  return known ? known->colour : "";
}

std::string_view beat_name(std::string_view type) {
  const BeatType* known = find_type(type);
  return known ? known->name : "";
}

double beat_start(const Json& beat) { return number_or(beat, "t", 0.0); }

void prep(Json& video) {
  auto found = video.find("beats");
  if (found == video.end() || !found->is_array() || found->empty()) {
    throw std::invalid_argument("a video needs at least one beat");
  }
  Json& beats = *found;
  std::stable_sort(beats.begin(), beats.end(), [](const Json& a, const Json& b) {
    return beat_start(a) < beat_start(b);
  });
  const double duration = number_or(video, "dur", 0.0);

  // The call to action begins at the first ask in the last 40 % of the video. With asks at 10 s
  // and 32 s of 50 s, the limit is 30 s: the first stays in the body, and everything from 32 s on
  // is the call to action, whatever its type.
  std::optional<double> cta_start;
  for (const Json& beat : beats) {
    if (type_of(beat) == "ask" && beat_start(beat) >= 0.6 * duration) {
      cta_start = beat_start(beat);
      break;
    }
  }
  Json hook = Json::array();
  Json body = Json::array();
  for (Json& beat : beats) {
    const double t = beat_start(beat);
    // The hook is tested first, so in a 4 s video an ask at 2.5 s sets the start of the call to
    // action but is itself still hook.
    if (t < kHookSeconds) {
      beat["part"] = "hook";
    } else if (cta_start && t >= *cta_start) {
      beat["part"] = "cta";
    } else {
      beat["part"] = "body";
    }
    // These are copies, taken after `part` is set so that they carry it too.
    if (beat["part"] == "hook") hook.push_back(beat);
    if (beat["part"] == "body") body.push_back(beat);
  }
  // Without a beat in the first seconds the first beat stands for the hook; its own part stays.
  if (hook.empty()) hook.push_back(beats.front());

  // Adding keys may move the video's members, `beats` with them: read it all first.
  std::string open = type_of(beats.front());
  std::string end = type_of(beats.back());
  Json f = patterns(beats, body, duration);
  video["hook"] = std::move(hook);
  video["body"] = std::move(body);
  video["open"] = std::move(open);
  video["end"] = std::move(end);
  video["f"] = std::move(f);
}

std::optional<Lift> lift(const Json& videos, std::string_view pattern_key) {
  std::vector<double> with;
  std::vector<double> without;
  const std::string key(pattern_key);
  for (const Json& video : videos) {
    auto f = video.find("f");
    // A video without `f` counts on the side without the pattern.
    bool has = f != video.end() && f->is_object() && f->value(key, false);
    (has ? with : without).push_back(number_or(video, "rel", 0.0));
  }
  if (static_cast<int>(with.size()) < kLiftMinimumSide ||
      static_cast<int>(without.size()) < kLiftMinimumSide) {
    return std::nullopt;
  }
  // Medians of 1.5 with and 1.2 without give a lift of 1.25.
  double below = median(without);
  return Lift{median(with) / (below == 0.0 ? 1.0 : below), static_cast<int>(with.size()),
              static_cast<int>(without.size())};
}

// Each step k gathers candidate beats from every video that has beats, finds the type present in
// the most videos, and keeps it if enough of them share it. A step that fails is skipped, so the
// result can be shorter than eight and does not say which steps are absent.
std::vector<FormulaStep> formula(const Json& videos) {
  constexpr int kSteps = 8;
  std::vector<FormulaStep> steps;
  const std::size_t count = videos.size();
  if (count == 0) return steps;
  for (int k = 0; k < kSteps; ++k) {
    // Types in the order they were first collected, each with its start times over the videos.
    std::vector<std::pair<std::string, std::vector<double>>> collected;
    for (const Json& video : videos) {
      auto found = video.find("beats");
      if (found == video.end() || !found->is_array() || found->empty()) continue;
      const Json& beats = *found;
      std::vector<const Json*> picked;
      if (k == 0) {
        // The fallback when no beat starts inside the hook.
        const Json* hook = &beats.front();
        for (const Json& beat : beats) {
          if (beat_start(beat) < kHookSeconds) {
            hook = &beat;
            break;
          }
        }
        picked.push_back(hook);
      } else if (k == kSteps - 1) {
        picked.push_back(&beats.back());
      } else {
        const double duration = number_or(video, "dur", 0.0);
        // Six equal slices of the time after the hook: for 63 s they are 10 s long, the first from
        // 3 to 13 and the last from 53 to 63. A beat on a border belongs to the later slice. At 3
        // s or less the slices are empty.
        const double lo = kHookSeconds + (duration - kHookSeconds) * (k - 1) / 6.0;
        const double hi = kHookSeconds + (duration - kHookSeconds) * k / 6.0;
        for (std::size_t i = 0; i + 1 < beats.size(); ++i) {  // the last beat is the ending
          const double t = beat_start(beats[i]);
          if (lo <= t && t < hi) picked.push_back(&beats[i]);
        }
      }
      // A type counts once per video in a step, with its earliest start there. That keeps a video
      // full of tips from outvoting the others and the share at 1 or less.
      std::vector<std::string> seen;
      for (const Json* beat : picked) {
        std::string type = type_of(*beat);
        if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
        seen.push_back(type);
        auto slot = std::find_if(collected.begin(), collected.end(),
                                 [&](const auto& entry) { return entry.first == type; });
        if (slot == collected.end()) {
          collected.emplace_back(type, std::vector<double>{});
          slot = collected.end() - 1;
        }
        slot->second.push_back(beat_start(*beat));
      }
    }
    if (collected.empty()) continue;
    auto winner = collected.begin();
    for (auto entry = collected.begin(); entry != collected.end(); ++entry) {
      // Strictly greater, so on a tie the type collected first wins.
      if (entry->second.size() > winner->second.size()) winner = entry;
    }
    const std::size_t found_in = winner->second.size();
    // At least 30 % of the videos, compared exactly: 3 of 10 stays, 2 of 10 does not.
    if (found_in * 10 < count * 3) continue;
    double sum = 0;
    // The mean is taken over the videos that have the winning type here, while the share is over
    // all of them.
    for (double t : winner->second) sum += t;
    steps.push_back({winner->first, sum / static_cast<double>(found_in),
                     static_cast<double>(found_in) / static_cast<double>(count)});
  }
  return steps;
}

std::string frow(const std::vector<FormulaStep>& steps) {
  std::string html = "<div class=\"frow\">";
  bool first = true;
  for (const FormulaStep& step : steps) {
    if (!first) html += "<span class=\"farr\">\xE2\x86\x92</span>";
    first = false;
    html += "<span class=\"fst\"><span class=\"blk\" style=\"background:";
    // A type outside the table has no colour or name and leaves an empty block.
    html += beat_colour(step.type);
    html += "\">";
    html += beat_name(step.type);
    html += "</span><span class=\"fm\">~";
    html += std::to_string(static_cast<long long>(round_half_even(step.mean_t)));
    html += " s</span><span class=\"fm\">";
    html += std::to_string(static_cast<long long>(round_half_even(step.share * 100.0)));
    html += "% of videos</span></span>";
  }
  html += "</div>";
  return html;
}

}  // namespace vt::channel
