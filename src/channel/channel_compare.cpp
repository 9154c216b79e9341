/*
 * Builds the HTML page that sets a channel's labelled videos against a reference of other
 * creators, and for larger channels with known views a value page beside it. The results are first
 * cleaned, ranked by views and prepared into one list, and the advice, pattern bars,
 * top-against-bottom split, beat mix and beat order are all worked out from that list. Frame
 * measures are read from the raw results instead. The reference is checked before any HTML is
 * started, so one that lacks a needed part throws and yields no page.
 */
#include "channel/channel_compare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "channel/json_fields.hpp"
#include "channel/chart_kit.hpp"
#include "channel/report_format.hpp"
#include "channel/report_html.hpp"
#include "channel/report_numbers.hpp"
#include "channel/structure_formula.hpp"
#include "channel/value_report.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::channel {
namespace {

// In the pattern list a lift above 1.05 reads as more views and one below 1/1.05, about 0.952, as
// fewer; what lies between is shown as no clear link.
constexpr double kGoodLift = 1.05;

struct TypeName {
  const char* type;
  const char* name;
};
// The order here is the order of the bars in the beat mix. A type that is not listed gets no bar,
// though its beats still count in the total the shares are taken from.
constexpr std::array<TypeName, 7> kTypeNames{{
    {"curiosity", "Question or open loop"},
    {"payoff", "Payoff (the answer)"},
    {"information", "Fact or tip"},
    {"proof", "Proof or result"},
    {"emotion", "Story or feeling"},
    {"ask", "Ask (follow, buy)"},
    {"filler", "Small talk"},
}};

struct FrameName {
  const char* key;
  const char* label;
  const char* unit;  // "" for none, "yes/no" for a yes-or-no measure
};
// Each key is looked up both in the frame reference and in a video's own measurements. The unit
// also picks the method in frames_html: "yes/no" gives a share of videos, anything else a median.
constexpr std::array<FrameName, 6> kFrameNames{{
    {"first_cut", "Seconds to the first cut", "s"},
    {"cuts_per_10s", "Cuts per 10 seconds", ""},
    {"h_cuts", "Cuts in the first 3 seconds", ""},
    {"face_first_frame", "Face in the first frame", "yes/no"},
    {"text_on_screen", "Text on screen in the first frame", "yes/no"},
    {"talks_within_05s", "Starts talking within half a second", "yes/no"},
}};

constexpr const char* kFrowCss =
    ".frow{display:flex;flex-wrap:wrap;align-items:flex-start;gap:6px 4px}"
    ".fst{display:flex;flex-direction:column;align-items:center;min-width:74px}"
    ".blk{color:#fff;font:700 13px -apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,Arial,sans-serif;"
    "padding:9px 10px;border-radius:8px;min-width:64px;text-align:center}"
    ".fm{font-size:11.5px;color:#475569;margin-top:3px}"
    ".farr{color:#94a3b8;font-size:18px;margin-top:6px}";

// Reads a number or text that starts with one ("12 s" gives 12). An absent key, another JSON type,
// or text that std::stod rejects or finds out of range gives the fallback.
double number(const Json& object, const char* key, double fallback = 0) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      return std::stod(it->get<std::string>());
    } catch (const std::exception&) {
      return fallback;
    }
  }
  return fallback;
}

// The analysis videos of the results, most viewed first, prepared, with `rel` and `band`.
struct Analysis {
  Json videos = Json::array();
  // True when enough videos have a positive view count to rank them. When false, each video has
  // `rel` 1 and band "mid", so `top` and `bottom` stay 0.
  bool have_views = false;
  std::size_t top = 0, bottom = 0;
};

// Keeps the results that have at least one usable beat, puts each one's beats in time order, then
// ranks the videos and gives them a band. Later code relies on the finished order, most viewed
// first.
Analysis analysis_videos(const std::string& name, const Json& results) {
  Analysis out;
  std::vector<Json> videos;
  for (const Json& result : results) {
    if (!result.is_object()) continue;
    Json beats = Json::array();
    if (auto b = result.find("beats"); b != result.end() && b->is_array())
      for (const Json& beat : *b) {
        if (!beat.is_object() || text_field(beat, "type").empty()) continue;
        Json copy = beat;
        // NAN as the fallback makes an absent or unreadable start fail the test below, so the beat
        // is dropped instead of landing at second 0. It also keeps NaN out of the sort.
        double t = number(beat, "t", NAN);
        if (!std::isfinite(t)) continue;
        copy["t"] = t;
        beats.push_back(std::move(copy));
      }
    if (beats.empty()) continue;
    std::stable_sort(beats.begin(), beats.end(),
                     [](const Json& a, const Json& b) { return a["t"].get<double>() < b["t"].get<double>(); });
    double dur = number(result, "dur", 0);
    // Without a positive duration the length is taken as two seconds past the last beat's start: a
    // last beat at 27 gives 29. This needs the beats sorted already, and the negated test catches
    // NaN too.
    if (!(dur > 0)) dur = beats.back()["t"].get<double>() + 2;
    std::string id = text_field(result, "id");
    // The id later keys the beats handed to the value page, so the address stands in when there is
    // none.
    if (id.empty()) id = text_field(result, "url");
    videos.push_back({{"who", name},
                      {"title", text_field(result, "title")},
                      {"url", text_field(result, "url")},
                      {"views", static_cast<long long>(number(result, "views", 0))},
                      {"dur", dur},
                      {"beats", beats},
                      {"id", id}});
  }
  std::vector<double> positive;
  for (const auto& v : videos)
    if (v["views"].get<long long>() > 0) positive.push_back(static_cast<double>(v["views"].get<long long>()));
  const std::size_t n = videos.size();
  // Half of the videos, and never fewer than 6, need views: 20 videos need 10, while 8 videos need
  // 6. A channel with fewer than 6 videos is therefore never ranked.
  out.have_views = positive.size() >= std::max<std::size_t>(6, n / 2);
  // Only positive counts enter the median, so videos without known views do not pull it down. With
  // a median of 2,000, a video with 5,000 views gets `rel` 2.5. The step to 1 below keeps the
  // division defined.
  double usual = median(positive);
  if (usual == 0) usual = 1;
  std::stable_sort(videos.begin(), videos.end(), [](const Json& a, const Json& b) {
    return a["views"].get<long long>() > b["views"].get<long long>();
  });
  // A quarter of the videos, but at least two: 12 videos give q = 3, so places 0 to 2 are top and
  // 9 to 11 bottom. Bands are given only when at least 6 videos have views, so the two ends cannot
  // overlap.
  const std::size_t q = std::max<std::size_t>(2, n / 4);
  for (std::size_t i = 0; i < n; ++i) {
    Json& v = videos[i];
    if (out.have_views) {
      v["rel"] = static_cast<double>(v["views"].get<long long>()) / usual;
      v["band"] = i < q ? "top" : (i + q >= n ? "bottom" : "mid");
    } else {
      v["rel"] = 1.0;
      v["band"] = "mid";
    }
    if (v["band"] == "top") ++out.top;
    if (v["band"] == "bottom") ++out.bottom;
    // The `f`, `hook` and `body` entries read later by share_with and the beat mix are not set
    // above; prep supplies them, so it has to run before the video is stored.
    prep(v);
    out.videos.push_back(std::move(v));
  }
  return out;
}

// Percentage from 0 to 100 of the videos whose flag `key` is true: 3 of 12 gives 25. A missing
// flag counts as false, and an empty list gives 0 instead of dividing by zero.
double share_with(const Json& videos, const std::string& key) {
  if (videos.empty()) return 0;
  std::size_t with = 0;
  for (const Json& v : videos)
    if (v["f"].value(key, false)) ++with;
  return 100.0 * with / videos.size();
}

Json band_of(const Json& videos, const char* band) {
  Json out = Json::array();
  for (const Json& v : videos)
    if (v["band"] == band) out.push_back(v);
  return out;
}

// Throws at the first missing part, naming it, because compare_build reads these keys without
// testing them again. Single shares are checked for presence only; one that is not numeric is
// later read as 0.
void require(const Json& reference) {
  for (const char* key : {"creators", "n", "top_share", "mix_top", "top"})
    if (!reference.contains(key)) throw std::runtime_error(std::string("The creator reference lacks ") + key + ".");
  const Json& mix = reference["mix_top"];
  for (const char* part : {"hook", "body"}) {
    if (!mix.is_object() || !mix.contains(part) || !mix[part].is_object())
      throw std::runtime_error(std::string("The creator reference lacks the ") + part + " mix.");
    for (const auto& t : kBeatTypes)
      if (!mix[part].contains(t.type))
        throw std::runtime_error(std::string("The creator reference lacks the ") + part + " share of " + t.type + ".");
  }
}

// Title, sub and body go in as they are, so callers pass finished HTML with names already escaped.
// `extra_class` needs its own leading space, as in " viz", and `id` is the target of the links in
// the page's contents bar.
std::string section(const char* id, const std::string& title, const std::string& sub,
                    const std::string& body, const char* extra_class = "") {
  return std::string("<section class=\"card") + extra_class + "\" id=\"" + id + "\"><h2>" + title +
         "</h2><p class=\"sub\">" + sub + "</p>" + body + "</section>\n";
}

std::string lift_text(double lift) { return fixed(lift, 1) + "x"; }

std::string lower_first(const std::string& s) {
  if (s.empty()) return s;
  std::string out = s;
  out[0] = text::ascii_lower(out[0]);
  return out;
}

}  // namespace

// Draws two bars per row, the first in blue for `label_a` and the second in orange for `label_b`,
// with values as percentages. Labels and notes are escaped here, so callers pass plain text;
// escaping them earlier would show the entities to the reader.
std::string pairs(const std::vector<PairRow>& rows, const std::string& label_a,
                  const std::string& label_b) {
  auto bar = [](double pct, const char* colour, const std::string& label) {
    // The printed figure drops the fraction, so 66.7 shows as 66%, while the bar's width keeps one
    // decimal.
    long whole_pct = static_cast<long>(pct);
    // The cap leaves space for the figure beside the bar, so 85 and 100 are drawn equally long. At
    // the other end the style's 2px minimum keeps a bar for 0 visible.
    double width = std::min(pct, 85.0);
    return "<div style=\"display:flex;align-items:center;gap:6px\"><span title=\"" + esc(label) + ": " +
           std::to_string(whole_pct) + "%\" style=\"display:inline-block;height:12px;border-radius:6px;"
           "background:" + colour + ";width:max(2px," + fixed(width, 1) + "%)\"></span><span "
           "style=\"font-size:12.5px;color:var(--v-mut)\">" + std::to_string(whole_pct) + "%</span></div>";
  };
  std::string out = "<div class=\"viz\"><div class=\"legend\"><span class=\"i\"><i style=\"display:inline-block;"
                    "width:12px;height:12px;border-radius:3px;margin-right:6px;background:var(--v-blue)\"></i>" +
                    esc(label_a) + "</span><span class=\"i\"><i style=\"display:inline-block;width:12px;height:12px;"
                    "border-radius:3px;margin-right:6px;background:#eb6834\"></i>" + esc(label_b) + "</span></div>";
  for (const auto& row : rows) {
    out += "<div style=\"display:grid;grid-template-columns:minmax(180px,330px) 1fr;gap:4px 12px;margin:0 0 10px\">"
           "<div><div style=\"font-size:14px;color:var(--v-ink)\">" + esc(row.label) + "</div>";
    if (!row.note.empty())
      out += "<div style=\"font-size:12px;color:var(--v-mut)\">" + esc(row.note) + "</div>";
    out += "</div><div>" + bar(row.a, "var(--v-blue)", label_a) + bar(row.b, "#eb6834", label_b) + "</div></div>";
  }
  return out + "</div>";
}

// Compares the channel's level on each frame measure with the reference groups for that measure.
// Gives an empty string, and so no section, without a reference, with fewer than three measured
// videos, or when no measure has both groups and values.
std::string frames_html(const Json& results, const Json& frame_reference) {
  if (!frame_reference.is_object() || frame_reference.empty()) return "";
  // These pointers lead into `results`, which must stay unchanged while they are in use.
  std::vector<const Json*> measured;
  for (const Json& r : results)
    if (r.is_object() && r.contains("frames") && r["frames"].is_object() && !r["frames"].empty())
      measured.push_back(&r["frames"]);
  if (measured.size() < 3) return "";
  std::string rows;
  for (const auto& fr : kFrameNames) {
    auto entry = frame_reference.find(fr.key);
    if (entry == frame_reference.end() || !entry->is_object()) continue;
    auto groups_it = entry->find("groups");
    if (groups_it == entry->end() || !groups_it->is_array()) continue;
    struct Group {
      std::string label;
      double ratio, lo, hi;
      long long count;
    };
    std::vector<Group> groups;
    // A reference group is a list of label, ratio, count, low and high, whereas the struct keeps
    // the count last, hence the jumping indexes. An entry that is too short or lacks a text label
    // or numeric ratio is skipped; other fields that are not numbers become 0.
    for (const Json& g : *groups_it)
      if (g.is_array() && g.size() >= 5 && g[0].is_string() && g[1].is_number())
        groups.push_back({g[0].get<std::string>(), g[1].get<double>(),
                          g[3].is_number() ? g[3].get<double>() : 0, g[4].is_number() ? g[4].get<double>() : 0,
                          g[2].is_number() ? g[2].get<long long>() : 0});
    std::vector<double> values;
    for (const Json* f : measured) {
      auto v = f->find(fr.key);
      if (v == f->end()) continue;
      // Booleans become 1 or 0, so yes-or-no measures and plain numbers share one list.
      if (v->is_boolean()) values.push_back(v->get<bool>() ? 1 : 0);
      else if (v->is_number()) values.push_back(v->get<double>());
    }
    if (groups.empty() || values.empty()) continue;
    std::string level, shown;
    if (std::string_view(fr.unit) == "yes/no") {
      double trues = 0;
      for (double v : values) trues += v != 0 ? 1 : 0;
      double mine = 100 * trues / values.size();
      shown = std::to_string(whole(mine)) + "% of videos";
      // Half or more counts as "Yes". The word has to equal a group's label exactly, since that
      // comparison decides which bar is marked as the channel's own.
      level = mine >= 50 ? "Yes" : "No";
    } else {
      double m = median(values);
      shown = fixed(m, 1) + fr.unit;
      const Group* pick = nullptr;
      // Both ends of a range are included, so a median on a shared edge goes to the group listed
      // first.
      for (const auto& g : groups)
        if (g.lo <= m && m <= g.hi) {
          pick = &g;
          break;
        }
      // A median that falls between or outside the ranges takes the group with the nearest edge.
      // With ranges 0 to 1 and 2 to 4, a median of 1.2 is 0.2 from the first and 0.8 from the
      // second, so the first is picked.
      if (!pick) {
        double best = INFINITY;
        for (const auto& g : groups) {
          double d = std::min(std::fabs(g.lo - m), std::fabs(g.hi - m));
          if (d < best) {
            best = d;
            pick = &g;
          }
        }
      }
      level = pick->label;
    }
    const Group* best = &groups[0];
    double highest = 0;
    for (const auto& g : groups) {
      // The strict comparison keeps the earlier group when ratios tie.
      if (g.ratio > best->ratio) best = &g;
      highest = std::max(highest, g.ratio);
    }
    // No advice is added when the channel is already at the level with the highest ratio.
    std::string tip = best->label == level ? "" : " Most views go with <b>" + esc(best->label) + "</b> (" + fixed(best->ratio, 2) + "x).";
    rows += "<div class=\"theme\"><h3>" + std::string(fr.label) + "</h3><p class=\"c\">This channel: " + esc(shown) + "." + tip + "</p>";
    for (const auto& g : groups) {
      bool mine = g.label == level;
      // Bars are scaled to the strongest group: a ratio of 0.8 beside a highest of 1.6 is 50%
      // wide. The test avoids dividing by zero when no ratio is positive.
      long width = highest > 0 ? whole(g.ratio / highest * 100) : 0;
      rows += "<div title=\"" + esc(g.label) + ": " + fixed(g.ratio, 2) + "x the usual views, " + thousands(g.count) +
              " videos\" style=\"display:grid;grid-template-columns:110px 1fr 54px;gap:8px;align-items:center;"
              "font-size:12.5px\"><span>" + (mine ? "<b>" + esc(g.label) + " (you)</b>" : esc(g.label)) +
              "</span><span style=\"display:block;height:10px;border-radius:5px;width:" + std::to_string(width) +
              "%;background:" + (mine ? "var(--v-blue)" : "#cbd5e1") + "\"></span><span>" + fixed(g.ratio, 2) + "x</span></div>";
    }
    rows += "</div>";
  }
  if (rows.empty()) return "";
  return section("frames", "Frames and edit",
                 "How this channel opens and cuts, against views by level across about 7,600 short videos "
                 "from the creators we track. Your level is in blue.",
                 "<div class=\"themes\">" + rows + "</div>", " viz");
}

// Returns no files when fewer than three videos have usable beats, and does so before looking at
// the reference. Otherwise the comparison page comes first in the list, followed by the value page
// if one was built.
PageFiles compare_build(const std::string& name, const Json& results, const Json& reference_in) {
  Analysis a = analysis_videos(name, results);
  const Json& videos = a.videos;
  const std::size_t n = videos.size();
  if (n < 3) return {};
  Json reference = reference_in;
  // A reference without ready lifts gets them from its rules, keyed by pattern; if a pattern is
  // listed twice, the later rule wins. The additions go into a local copy, so the caller's
  // reference is untouched.
  if (!reference.contains("lifts")) {
    Json lifts = Json::object();
    if (auto rules = reference.find("rules"); rules != reference.end() && rules->is_array())
      for (const Json& rule : *rules)
        if (rule.is_object() && rule.contains("f") && rule["f"].is_string() && rule.contains("lift") && rule["lift"].is_number())
          lifts[rule["f"].get<std::string>()] = rule["lift"];
    reference["lifts"] = lifts;
  }
  require(reference);
  const Json& lifts = reference["lifts"];
  const Json& top_share = reference["top_share"];
  const long creators = static_cast<long>(number(reference, "creators"));
  const long long pooled = static_cast<long long>(number(reference, "n"));

  // One suggested change. `good` means the pattern goes with more views, `me` and `top` are
  // rounded percentages, and `gap` is how many points the channel is behind in the helpful
  // direction. `rule` points into kPatternRules.
  struct Move {
    const PatternRule* rule;
    double lift;
    long me, top, gap;
    bool good;
  };
  std::vector<Move> moves;
  for (const auto& rule : kPatternRules) {
    if (!lifts.contains(rule.key) || !lifts[rule.key].is_number()) continue;
    double lift = lifts[rule.key].get<double>();
    if (std::fabs(lift - 1) < 0.05) continue;
    long me = whole(share_with(videos, rule.key));
    long top = whole(number(top_share, rule.key));
    bool good = lift > 1;
    // The sign follows the advice: a helpful pattern at 20% here and 45% in the top videos has a
    // gap of 25, and a harmful one at 30% against 10% a gap of 20. Channels already ahead get a
    // negative gap, which the 8-point minimum drops along with small differences.
    long gap = good ? top - me : me - top;
    if (gap >= 8) moves.push_back({&rule, lift, me, top, gap, good});
  }
  // Widest gap first, because the first move becomes the page's headline and the first six its
  // advice. Equal gaps are ordered by key, descending, so the result does not depend on the order
  // of the rule table.
  std::stable_sort(moves.begin(), moves.end(), [](const Move& x, const Move& y) {
    if (x.gap != y.gap) return x.gap > y.gap;
    return std::string_view(x.rule->key) > std::string_view(y.rule->key);
  });

  bool any_frames = false;
  for (const Json& r : results)
    if (r.is_object() && r.contains("frames") && r["frames"].is_object() && !r["frames"].empty()) any_frames = true;

  const std::string who = esc(name);
  std::string h = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                  "content=\"width=device-width, initial-scale=1\"><title>" + who +
                  " compared with other creators</title><style>";
  h += kReportBaseCss;
  h += with_dark_rule(kChartCss);
  h += kFrowCss;
  h += "</style></head><body><main>\n<h1>" + who + " compared with other creators</h1>\n";
  // Built as plain text with the raw channel name and escaped once as a whole when added to the
  // page. Using `who` here would escape the name twice.
  std::string lede;
  if (!moves.empty()) {
    const Move& m = moves[0];
    std::string heading = m.good ? text::ascii_lower(m.rule->heading) : "fewer " + lower_first(m.rule->heading);
    lede = "Biggest change to try: " + heading + ". " + std::to_string(m.me) + "% of " + name +
           "'s videos do this, against " + std::to_string(m.top) + "% of the top videos from " +
           std::to_string(creators) + " other creators.";
  } else {
    lede = name + "'s videos already follow the patterns that go with more views in our data.";
  }
  h += "<p class=\"lede\"><b>" + esc(lede) + "</b></p>\n";
  h += "<p class=\"note\">" + std::to_string(n) + " of " + who + "&#x27;s videos compared with " + thousands(pooled) +
       " short videos from " + std::to_string(creators) +
       " creators we track. Views are compared with each creator&#x27;s own median, so big channels do not "
       "drown out small ones. These are correlations, not causes.</p>\n";
  std::vector<double> all_views;
  for (const Json& v : videos) all_views.push_back(static_cast<double>(v["views"].get<long long>()));
  std::vector<std::pair<std::string, std::string>> kpis = {
      {"Videos analyzed", std::to_string(n)},
      {"Median views", a.have_views ? thousands(whole(median(all_views))) : "n/a"},
      {"Creators compared", std::to_string(creators)},
      {"Videos compared", thousands(pooled)},
      {"Changes to try", std::to_string(moves.size())},
  };
  h += "<div class=\"kpis\">";
  for (const auto& [label, value] : kpis)
    h += "<div class=\"kpi\"><div class=\"l\">" + label + "</div><div class=\"v" + (value.size() > 12 ? " sm" : "") +
         "\">" + value + "</div></div>";
  h += "</div>\n<nav class=\"toc\"><a href=\"#change\">What to change</a><a href=\"#patterns\">Patterns</a>";
  if (a.have_views) h += "<a href=\"#own\">Your top vs bottom</a>";
  h += "<a href=\"#value\">Where value goes</a>";
  if (any_frames) h += "<a href=\"#frames\">Frames and edit</a>";
  h += "<a href=\"#order\">Order of beats</a></nav>\n";

  if (!moves.empty()) {
    std::vector<PairRow> rows;
    // Shows six moves at most, while the "Changes to try" figure above counts all of them.
    for (std::size_t i = 0; i < moves.size() && i < 6; ++i) {
      const Move& m = moves[i];
      rows.push_back({std::string(m.good ? "Do more: " : "Do less: ") + m.rule->heading, double(m.me), double(m.top),
                      std::string(m.rule->reason) + " Videos with it get " + lift_text(m.lift) +
                          " the views of those without, in our data."});
    }
    h += section("change", "What to change",
                 "Where this channel differs most from the top videos of other creators, on patterns that go "
                 "with more views (or fewer) across all " + std::to_string(creators) + " creators.",
                 pairs(rows, "This channel", "Top videos, other creators"));
  }
  {
    std::vector<PairRow> rows;
    for (const auto& rule : kPatternRules) {
      // This text stays both for a lift close to 1 and for a pattern the reference has no lift
      // for.
      std::string note = "no clear link to views";
      if (lifts.contains(rule.key) && lifts[rule.key].is_number()) {
        double lift = lifts[rule.key].get<double>();
        if (lift > kGoodLift) note = "goes with more views (" + lift_text(lift) + ")";
        else if (lift < 1 / kGoodLift) note = "goes with fewer views (" + lift_text(lift) + ")";
      }
      rows.push_back({rule.heading, share_with(videos, rule.key), number(top_share, rule.key), note});
    }
    h += section("patterns", "Every pattern, side by side",
                 "Share of videos with each pattern: this channel against the top videos of other creators.",
                 pairs(rows, "This channel", "Top videos, other creators"));
  }
  // Without enough view counts each video is in the middle band, and both groups would be empty.
  if (a.have_views) {
    Json top = band_of(videos, "top"), bottom = band_of(videos, "bottom");
    std::vector<PairRow> rows;
    for (const auto& rule : kPatternRules) {
      double t = share_with(top, rule.key), b = share_with(bottom, rule.key);
      // Only differences of at least 10 points are listed: 60% against 45% appears, 50% against
      // 45% does not.
      if (std::fabs(t - b) >= 10) rows.push_back({rule.heading, t, b, ""});
    }
    // Keeps the section from being an empty chart when the two groups behave alike.
    if (rows.empty()) rows.push_back({"No pattern differs by 10 points or more", 0, 0, ""});
    h += section("own", "Your top videos against your bottom videos",
                 "Your top quarter by views (" + std::to_string(a.top) + " videos) against your bottom quarter (" +
                     std::to_string(a.bottom) + "). What your best videos do differently.",
                 pairs(rows, "Your top videos", "Your bottom videos"));
  }
  {
    std::string body;
    for (auto [part, title] : {std::pair{"hook", "Hook (first 3 s)"}, std::pair{"body", "Body"}}) {
      // Beats are pooled over all videos, so a video with many beats weighs more in the mix than
      // one with few.
      std::map<std::string, double> counts;
      double total = 0;
      for (const Json& v : videos)
        for (const Json& beat : v[part]) {
          counts[text_field(beat, "type")] += 1;
          total += 1;
        }
      std::vector<PairRow> rows;
      for (const auto& tn : kTypeNames) {
        // The channel's share is worked out and rounded here, 3 of 12 beats giving 25, while the
        // reference already holds percentages. With no beats in this part the share is 0, and a
        // type at 0 on both sides gets no row.
        double mine = total > 0 ? double(whole(100 * counts[tn.type] / total)) : 0;
        double theirs = number(reference["mix_top"][part], tn.type);
        if (mine != 0 || theirs != 0) rows.push_back({tn.name, mine, theirs, ""});
      }
      body += std::string("<h3>") + title + "</h3>" + pairs(rows, "This channel", "Top videos, other creators");
    }
    h += section("value", "Where the value goes", "What each part of the video gives the viewer, as a share of its beats.", body);
  }
  // A reference without frame data passes an empty object, for which frames_html returns nothing.
  h += frames_html(results, reference.value("frames", Json::object()));
  {
    auto steps = formula(videos);
    std::string body = "<h3>This channel</h3>" + (steps.empty() ? "<p class=\"sub\">Not enough speech.</p>" : frow(steps));
    body += "<h3>Top videos, other creators</h3>";
    std::vector<FormulaStep> theirs;
    // Each reference step is a list of a text and two numbers; entries of another shape are
    // skipped, and if none is left only the heading remains.
    if (reference["top"].is_array())
      for (const Json& s : reference["top"])
        if (s.is_array() && s.size() >= 3 && s[0].is_string() && s[1].is_number() && s[2].is_number())
          theirs.push_back({s[0].get<std::string>(), s[1].get<double>(), s[2].get<double>()});
    if (!theirs.empty()) body += frow(theirs);
    h += section("order", "Order of beats",
                 "The most common order of beats in this channel, and in the top videos of other creators.", body);
  }
  h += "<p class=\"note\">Built from the labelled beats of each video (what each spoken part gives the viewer). "
       "Each creator in the comparison is in Clipwise on Veltrada Research.</p>\n</main></body></html>\n";
  PageFiles files = {{name + " - compared with other creators.html", h}};

  // The value page, for a channel with views known and at least 8 videos. Its videos are in
  // the order above (most viewed first), each with its beats and their parts. A failure is
  // logged and leaves the comparison page standing.
  if (a.have_views && n >= 8) {
    // The value page takes its data in two parts: `in` lists the videos in ranked order, with `x`
    // as views over the channel's median, and `out` maps each video's id to its beats.
    Json in = Json::array(), out = Json::object();
    for (const Json& v : videos) {
      in.push_back({{"id", v["id"]}, {"title", v["title"]}, {"url", v["url"]}, {"views", v["views"]},
                    {"x", round_half_even(v["rel"].get<double>(), 3)}, {"dur", v["dur"]}, {"beats", v["beats"]}});
      out[v["id"].get<std::string>()] = v["beats"];
    }
    try {
      files.push_back({name + " - Value in hooks, bodies and CTAs.html", value_page(in, out, name)});
    } catch (const std::exception& error) {
      std::printf("value report failed: %s\n", utf8::first_chars(error.what(), 300).c_str());
      // Pushes the line out at once, even when standard output is buffered because it goes to a
      // file or pipe.
      std::fflush(stdout);
    }
  }
  return files;
}

}  // namespace vt::channel
