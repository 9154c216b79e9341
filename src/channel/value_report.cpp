/*
 * Builds a self-contained HTML page comparing a channel's most and least viewed videos by the kind
 * of value their beats give. value_page() joins the videos to their beats, prepare() reduces each
 * pair to a Video with its measures, and the list is sorted by views and split into a top and a
 * bottom group. Group counts, mixes and formulas feed the text and bars, while judge() tests
 * habits over all the videos. Groups hold pointers into the one video vector, so that vector must
 * not grow or be reordered once they are made.
 */
#include "channel/value_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "channel/json_fields.hpp"
#include "channel/report_format.hpp"
#include "channel/report_html.hpp"
#include "channel/report_numbers.hpp"
#include "channel/structure_formula.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::channel {
namespace {

struct Beat {
  double t;
  std::string type, what, text, part;
};

// One video with its beats in time order and the measures that the habits test. prepare() fills it
// once; everything after that only reads it.
struct Video {
  Json source;  // the video object, for the formula
  std::string title, url, id;
  long long views = 0;
  double x = 0, dur = 0;
  std::vector<Beat> beats;
  // Unset when no beat gives value, which is different from value at 0 s.
  std::optional<double> first_value;
  std::string open_type;
  // `density` is value beats per 10 s of body, `gap` the longest stretch in seconds without a
  // value beat, and `filler_share` a fraction of the number of beats, not of the time.
  double density = 0, gap = 0, filler_share = 0;
  // `loop` means that a curiosity beat exists, and `paid` that a payoff follows the first one.
  bool loop = false, paid = false, proof_in_body = false, early_proof = false, ask = false;
};

bool is_value(const std::string& type) {
  for (const char* v : kValueTypes)
    if (type == v) return true;
  return false;
}

// A missing or non-numeric member reads as 0.
double num(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

// The order matters: sorting comes first, then the parts, then the measures, because the start of
// the call to action, the first value beat and the gaps all rely on time order, and density relies
// on the parts.
Video prepare(const Json& object, const Json& beats) {
  Video v;
  v.source = object;
  v.title = text_field(object, "title");
  v.url = text_field(object, "url");
  v.id = text_field(object, "id");
  v.views = static_cast<long long>(num(object, "views"));
  v.x = num(object, "x");
  v.dur = num(object, "dur");
  for (const Json& b : beats) {
    // A beat without a numeric time cannot be placed and is dropped, so a video may end up with no
    // beats even though its list had some.
    if (!b.is_object() || !b.contains("t") || !b["t"].is_number()) continue;
    v.beats.push_back({b["t"].get<double>(), text_field(b, "type"), text_field(b, "what"), text_field(b, "text"), text_field(b, "part")});
  }
  std::stable_sort(v.beats.begin(), v.beats.end(), [](const Beat& a, const Beat& b) { return a.t < b.t; });
  // The first ask at or after 60 % of the length opens the call to action: in a 30 s video, one at
  // 20 s does and one at 12 s does not.
  std::optional<double> cta_start;
  for (const auto& b : v.beats)
    if (b.type == "ask" && b.t >= 0.6 * v.dur) {
      cta_start = b.t;
      break;
    }
  // From 3 s on the part is worked out again here; earlier beats keep the part they came with.
  for (auto& b : v.beats)
    if (b.t >= 3.0) b.part = cta_start && b.t >= *cta_start ? "cta" : "body";
  // The start and the end of the video bound the gaps, so a slow opening or a long tail counts
  // too. Value at 2 s and 9 s of a 20 s video leaves stretches of 2, 7 and 11 s, and the gap is
  // 11.
  std::vector<double> times = {0.0};
  std::optional<double> first_curiosity;
  std::size_t fillers = 0, body_value = 0;
  std::optional<double> first_cta;
  for (const auto& b : v.beats) {
    if (is_value(b.type)) {
      if (!v.first_value) v.first_value = b.t;
      times.push_back(b.t);
    }
    if (b.type == "filler") ++fillers;
    if (b.type == "curiosity" && !first_curiosity) first_curiosity = b.t;
    if (b.type == "ask") v.ask = true;
    if (b.type == "proof" && b.t < 13.0) v.early_proof = true;
    if (b.part == "body" && b.type == "proof") v.proof_in_body = true;
    if (b.part == "body" && is_value(b.type)) ++body_value;
    if (b.part == "cta" && !first_cta) first_cta = b.t;
  }
  times.push_back(v.dur);
  // The gap starts at 0, so a duration shorter than the last beat's time, which gives a negative
  // difference, changes nothing.
  for (std::size_t i = 1; i < times.size(); ++i) v.gap = std::max(v.gap, times[i] - times[i - 1]);
  v.open_type = v.beats.empty() ? "" : v.beats.front().type;
  v.loop = first_curiosity.has_value();
  // A payoff before the first question, or at the same moment, does not answer it.
  if (first_curiosity)
    for (const auto& b : v.beats)
      if (b.type == "payoff" && b.t > *first_curiosity) v.paid = true;
  // The body runs from 3 s to the call to action, or to the end without one. It counts as at least
  // 1 s, which keeps very short videos from dividing by zero or a negative length. Six value beats
  // with a call to action at 33 s give 6 / 30 * 10 = 2.0.
  double body_seconds = std::max(1.0, (first_cta ? *first_cta : v.dur) - 3.0);
  v.density = body_value / body_seconds * 10;
  v.filler_share = v.beats.empty() ? 0 : double(fillers) / v.beats.size();
  return v;
}

using Group = std::vector<const Video*>;

// A yes/no question about one video, with the label the page shows for it.
struct Habit {
  std::string label;
  std::function<bool(const Video&)> test;
};

struct HabitResult {
  std::string label;
  std::optional<double> ratio;
  std::size_t with_it, without;
  // Stricter than the rule for having a ratio: 3 videos a side are enough to compute and sort one,
  // but 8 a side are needed to show it.
  bool judged() const { return ratio && with_it >= 8 && without >= 8; }
};

double median_x(const Group& g) {
  std::vector<double> xs;
  for (const auto* v : g) xs.push_back(v->x);
  return median(xs);
}

// Splits all the videos by each habit and divides the median `x` of those with it by the median of
// those without. Medians of 1.2 and 0.8 give a ratio of 1.5. Too few videos on a side, or a median
// of 0 without the habit, leave the ratio unset.
std::vector<HabitResult> judge(const std::vector<Habit>& habits, const std::vector<Video>& videos) {
  std::vector<HabitResult> out;
  for (const auto& h : habits) {
    Group yes, no;
    for (const auto& v : videos) (h.test(v) ? yes : no).push_back(&v);
    HabitResult r{h.label, std::nullopt, yes.size(), no.size()};
    double without = median_x(no);
    if (yes.size() >= 3 && no.size() >= 3 && without != 0) r.ratio = median_x(yes) / without;
    out.push_back(r);
  }
  // Strongest habit first; one without a ratio sorts as 0, and ties keep the order in which the
  // habits were listed.
  std::stable_sort(out.begin(), out.end(), [](const HabitResult& a, const HabitResult& b) {
    return a.ratio.value_or(0) > b.ratio.value_or(0);
  });
  return out;
}

// Filler has a light grey block, which needs dark text.
std::string text_colour(const std::string& type) { return type == "filler" ? "#1f2430" : "#fff"; }

std::string short_name(const std::string& type) {
  // A name from the table is fixed text, but an unknown type is input and is escaped before it
  // enters the HTML.
  return is_beat_type(type) ? std::string(beat_name(type)) : esc(type);
}

std::string colour(const std::string& type) {
  return is_beat_type(type) ? std::string(beat_colour(type)) : "#64748b";
}

// The mix of a group's beats in one part: type → share.
std::map<std::string, double> mix(const Group& g, const std::string& part) {
  // Counts beats, not videos, so a video with many beats weighs more. Three information beats and
  // one proof beat give 0.75 and 0.25.
  std::map<std::string, double> counts;
  double total = 0;
  for (const auto* v : g)
    for (const auto& b : v->beats)
      if (b.part == part) {
        counts[b.type] += 1;
        total += 1;
      }
  // With no beats in the part the map is empty, and the bar drawn from it has no segments.
  for (auto& [type, count] : counts) count /= total > 0 ? total : 1;
  return counts;
}

std::string bar(const std::map<std::string, double>& shares) {
  std::vector<std::pair<std::string, double>> segments;
  // Walks the table and not the map, so equal shares keep the display order after the stable sort.
  // Types outside the table get no segment, though they still count in the total behind the
  // shares.
  for (const auto& t : kBeatTypes) {
    auto it = shares.find(t.type);
    if (it != shares.end() && it->second > 0) segments.push_back(*it);
  }
  std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out = "<div class=bar>", key = "<div class=lg>";
  for (const auto& [type, share] : segments) {
    // A share that is present shows as at least 1%, so a visible segment is never labelled 0%.
    long p = std::max(1L, whole(share * 100));
    std::string label = short_name(type) + " " + std::to_string(p) + "%";
    // Segments under a quarter carry no text; their label remains in the tooltip and in the key
    // below.
    out += "<i style=\"flex:" + fixed(share, 3) + ";background:" + colour(type) + ";color:" + text_colour(type) +
           "\" title=\"" + label + "\">" + (share >= 0.25 ? label : "") + "</i>";
    key += "<span><b style=\"background:" + colour(type) + "\"></b>" + label + "</span>";
  }
  return out + "</div>" + key + "</div>";
}

std::string pair_row(const std::string& label, double top, double bottom, const std::string& top_text,
                     const std::string& bottom_text, double scale) {
  auto line = [&](const char* side, double v, const std::string& text, const char* c) {
    // Width as a percentage of `scale`: 3 on a scale of 5 fills 60.0%. A scale of 0 draws an empty
    // bar.
    double width = scale > 0 ? v / scale * 100 : 0;
    return std::string("<div class=pr><span>") + side + "</span><div class=pt><i style=\"width:" + fixed(width, 1) +
           "%;background:" + c + "\"></i></div><span>" + text + "</span></div>";
  };
  return "<div class=pl2>" + esc(label) + "</div>" + line("Top", top, top_text, "#4f46e5") +
         line("Bottom", bottom, bottom_text, "#9ca3af");
}

// Unlike frow(), this sets a text colour for each block and still shows a type outside the table,
// by its escaped name on the default colour.
std::string frow_here(const std::vector<FormulaStep>& steps) {
  std::string out = "<div class=frow>";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    if (i) out += "<span class=farr>&rarr;</span>";
    out += "<span class=fst><span class=blk style=\"background:" + colour(s.type) + ";color:" + text_colour(s.type) +
           "\">" + short_name(s.type) + "</span><span class=fm>~" + std::to_string(whole(s.mean_t)) +
           " s</span><span class=fm>" + std::to_string(whole(s.share * 100)) + "% of videos</span></span>";
  }
  return out + "</div>";
}

// formula() expects JSON with sorted beats, so the parsed ones replace the originals: they are in
// time order and lack the entries without a time. Time and type are all that it reads of a beat.
std::vector<FormulaStep> group_formula(const Group& g) {
  Json list = Json::array();
  for (const auto* v : g) {
    Json s = v->source;
    Json beats = Json::array();
    for (const auto& b : v->beats) beats.push_back({{"t", b.t}, {"type", b.type}});
    s["beats"] = beats;
    s["dur"] = v->dur;
    list.push_back(s);
  }
  return formula(list);
}

std::string pattern(const Video& v) {
  std::string url = v.url;
  // Without a stored address, one is built from the video id; with neither, link() receives an
  // empty one.
  if (url.empty() && !v.id.empty()) url = "https://www.youtube.com/shorts/" + v.id;
  std::string out = "<div class=pat>" + link(url, esc(utf8::first_chars(v.title, 80))) + " <span class=sm>" +
                    thousands(v.views) + " views</span><div class=row>";
  for (const auto& b : v.beats)
    out += "<span class=blk style=\"background:" + colour(b.type) + ";color:" + text_colour(b.type) + "\" title=\"" +
           fixed(b.t, 0) + " s - " + esc(b.what) + "\">" + short_name(b.type) + "</span>";
  out += "</div><p class=sm>Hook: ";
  // The first beat marked as hook supplies the line, and nothing follows the label when there is
  // none.
  for (const auto& b : v.beats)
    if (b.part == "hook") {
      out += esc(b.what);
      break;
    }
  const Beat* proof = nullptr;
  for (const auto& b : v.beats)
    if (b.type == "proof") {
      proof = &b;
      break;
    }
  out += proof && !proof->what.empty() ? " &middot; Proof: " + esc(proof->what) : " &middot; <b>no proof</b>";
  out += "</p><details><summary>What each block says</summary><ul>";
  for (const auto& b : v.beats)
    out += "<li><span class=blk style=\"background:" + colour(b.type) + ";color:" + text_colour(b.type) + "\">" +
           short_name(b.type) + "</span> " + fixed(b.t, 0) + " s " + esc(b.text.empty() ? b.what : b.text) + "</li>";
  return out + "</ul></details></div>";
}

std::string habit_rows(const std::vector<HabitResult>& list) {
  std::string out;
  for (const auto& r : list) {
    // Unjudged habits are left out here and counted by value_page() for the note below the lists.
    // Past this check the ratio is known to be set.
    if (!r.judged()) continue;
    // A ratio of 1.3 becomes +30%. Values stop at 60 either way, in the printed number as well as
    // the bar, so a ratio of 3 also reads +60%.
    long p = std::clamp(whole((*r.ratio - 1) * 100), -60L, 60L);
    // Each side has half the track, so 60 fills 50% of its width and 30 fills 25.0%.
    std::string len = fixed(std::abs(p) / 60.0 * 50, 1);
    std::string text = p >= 0 ? "+" + std::to_string(p) + "%" : std::to_string(p) + "%";
    // The bar grows from the middle line, right for more views and left for fewer, with the number
    // 6px beyond its end.
    out += "<div class=hb><span class=hl>" + esc(r.label) + "</span><div class=ht><i class=mid></i>" +
           (p >= 0 ? "<i class=hbar style=\"left:50%;width:" + len + "%;background:#4f46e5\"></i><span class=hv style=\"left:calc(50% + " + len + "% + 6px)\">"
                   : "<i class=hbar style=\"right:50%;width:" + len + "%;background:#9ca3af\"></i><span class=hv style=\"right:calc(50% + " + len + "% + 6px)\">") +
           text + "</span></div></div>";
  }
  return out.empty() ? "<p class=sm>Not enough videos to tell.</p>" : out;
}

// The class names here are the ones the functions above and value_page() write, so a rename has to
// be made in both places. The text goes into the page as it stands.
constexpr const char* kStyle = R"(
:root{--ink:#0f172a;--dim:#6b7280;--line:#e6e4f0;--bg:#f6f7fb}
*{box-sizing:border-box}body{margin:0;background:var(--bg);color:var(--ink);font:15px/1.5 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Arial,sans-serif}
main{max-width:900px;margin:0 auto;padding:24px 16px 56px}h1{font-size:26px;margin:0}h2{font-size:18px;margin:22px 0 8px}h3{font-size:15px;margin:12px 0 6px}
.sub,.sm{color:var(--dim);font-size:13px}.card{background:#fff;border:1px solid var(--line);border-radius:12px;padding:14px 16px}
.short li{margin:0 0 6px}.fl{font-weight:700;font-size:13.5px;margin-top:8px}
.frow{display:flex;flex-wrap:wrap;align-items:flex-start;gap:6px 4px}.fst{display:flex;flex-direction:column;align-items:center;min-width:74px}
.blk{display:inline-block;font-weight:700;font-size:12.5px;padding:5px 8px;border-radius:7px;min-width:56px;text-align:center;margin:0 3px 3px 0}
.fm{font-size:11.5px;color:#475569;margin-top:3px}.farr{color:#94a3b8;font-size:18px;margin-top:4px}
.bar{display:flex;height:26px;border-radius:6px;overflow:hidden;margin:4px 0}.bar i{display:flex;align-items:center;justify-content:center;font-style:normal;font-size:12px;font-weight:700;white-space:nowrap;overflow:hidden}
.lg{display:flex;flex-wrap:wrap;gap:4px 12px;font-size:12px;color:var(--dim)}.lg b{display:inline-block;width:9px;height:9px;border-radius:50%;margin-right:4px}
.bl{font-weight:600;font-size:13px}.pl2{font-weight:600;margin-top:10px}.pr{display:grid;grid-template-columns:60px 1fr 70px;gap:8px;align-items:center;font-size:13px}
.pt{height:10px;background:#f1f5f9;border-radius:5px;overflow:hidden}.pt i{display:block;height:100%}
.axis{display:flex;justify-content:space-between;color:var(--dim);font-size:12.5px}
.hb{display:grid;grid-template-columns:minmax(160px,300px) 1fr;gap:8px;align-items:center;margin:4px 0}
.ht{position:relative;height:14px;background:#f1f5f9;border-radius:7px}.ht .mid{position:absolute;left:50%;top:-3px;bottom:-3px;width:1px;background:#94a3b8}
.ht .hbar{position:absolute;top:2px;height:10px;border-radius:5px}.ht .hv{position:absolute;top:-3px;font-size:12px;white-space:nowrap}
.pat{border-top:1px solid var(--line);padding:8px 0}.pat:first-child{border-top:0}.row{margin:4px 0}
)";

}  // namespace

// Throws when no video has both a record and a non-empty beat list. The statistics are all worked
// out before the HTML is put together, and the sections are then appended in reading order.
std::string value_page(const Json& in_videos, const Json& beats_by_id, const std::string& name,
                       const std::string& kind) {
  std::map<std::string, const Json*> objects;
  if (in_videos.is_array())
    for (const Json& v : in_videos)
      if (v.is_object()) objects[text_field(v, "id")] = &v;
  std::vector<Video> videos;
  if (beats_by_id.is_object())
    for (const auto& [id, beats] : beats_by_id.items()) {
      auto found = objects.find(id);
      // Beats without a matching record are skipped, as are records without beats, so the count on
      // the page covers only the videos that were joined.
      if (!beats.is_array() || beats.empty() || found == objects.end()) continue;
      videos.push_back(prepare(*found->second, beats));
    }
  if (videos.empty()) throw std::runtime_error("No video with beats to build the value page from.");
  // The groups and the lists of three below depend on this order. It must come before any pointer
  // into the vector is taken.
  std::stable_sort(videos.begin(), videos.end(), [](const Video& a, const Video& b) { return a.views > b.views; });
  const std::size_t n = videos.size();
  // A quarter of the videos, but at least 5: 40 videos give groups of 10, and 12 give groups of 5.
  // With fewer than 10 videos the two groups overlap.
  const std::size_t q = std::max<std::size_t>(5, n / 4);
  Group top, bottom;
  for (std::size_t i = 0; i < std::min(q, n); ++i) top.push_back(&videos[i]);
  // The minimum keeps the unsigned subtraction from wrapping when there are fewer videos than the
  // group size.
  for (std::size_t i = n - std::min(q, n); i < n; ++i) bottom.push_back(&videos[i]);

  std::vector<double> densities;
  for (const auto& v : videos) densities.push_back(v.density);
  // Needed before the habits are made, because "more value" means strictly above this channel's
  // own median.
  const double median_density = median(densities);
  std::vector<Habit> hook_habits;
  for (const char* t : {"curiosity", "information", "emotion", "proof", "filler"}) {
    std::string long_name = t;
    // The pointer is captured by value and refers to a string literal, so it stays valid after the
    // loop. The comparison is with a std::string and therefore by content.
    hook_habits.push_back({"Open on " + long_name, [t](const Video& v) { return v.open_type == t; }});
  }
  hook_habits.push_back({"Value in the first 2 s", [](const Video& v) { return v.first_value && *v.first_value <= 2.0; }});
  std::vector<Habit> body_habits = {
      {"More value per 10 s", [median_density](const Video& v) { return v.density > median_density; }},
      {"Proof anywhere in the body", [](const Video& v) { return v.proof_in_body; }},
      {"Proof early in the body", [](const Video& v) { return v.early_proof; }},
      {"Ask a question, then answer it", [](const Video& v) { return v.loop && v.paid; }},
      {"Ask a question, never answer it", [](const Video& v) { return v.loop && !v.paid; }},
      {"8+ s with nothing new", [](const Video& v) { return v.gap >= 8; }},
      {"Lots of filler", [](const Video& v) { return v.filler_share > 0.2; }},
  };
  std::vector<Habit> cta_habits = {{"Ask the viewer to act", [](const Video& v) { return v.ask; }}};
  auto hook_results = judge(hook_habits, videos), body_results = judge(body_habits, videos),
       cta_results = judge(cta_habits, videos);

  // The short version.
  auto count = [](const Group& g, auto test) {
    std::size_t c = 0;
    for (const auto* v : g) c += test(*v) ? 1 : 0;
    return c;
  };
  const std::size_t pt = count(top, [](const Video& v) { return v.proof_in_body; });
  const std::size_t pb = count(bottom, [](const Video& v) { return v.proof_in_body; });
  const std::size_t et = count(top, [](const Video& v) { return v.early_proof; });
  const std::size_t eb = count(bottom, [](const Video& v) { return v.early_proof; });
  const std::string qs = std::to_string(q);
  std::vector<std::string> lines;
  // Needs a lead of at least 3 videos, such as 6 against 3. The flag also stops the next block
  // from choosing proof for a second line.
  bool proof_fired = pt >= pb + 3;
  if (proof_fired)
    lines.push_back("<b>Proof wins.</b> " + std::to_string(et) + " of the top " + qs +
                    " show a real result right after the hook (" + std::to_string(eb) + " of the bottom " + qs + ").");
  {
    // The share of videos with at least one such beat in the body. The break makes a video count
    // once, however many it has.
    auto body_share = [&](const Group& g, const char* type) {
      std::size_t c = 0;
      for (const auto* v : g)
        for (const auto& b : v->beats)
          if (b.part == "body" && b.type == type) {
            ++c;
            break;
          }
      return g.empty() ? 0.0 : double(c) / g.size();
    };
    const char* best = nullptr;
    // Starting below zero makes the first type a candidate even when no type differs. A later type
    // must differ by strictly more to replace it.
    double st = 0, sb = 0, diff = -1;
    for (const auto& t : kBeatTypes) {
      double a = body_share(top, t.type), b = body_share(bottom, t.type);
      if (std::fabs(a - b) > diff) {
        diff = std::fabs(a - b);
        best = t.type;
        st = a;
        sb = b;
      }
    }
    // The widest difference is reported only from 15 percentage points up, in whichever direction
    // it goes.
    if (best && diff >= 0.15 && !(std::string_view(best) == "proof" && proof_fired)) {
      std::string line;
      // More filler at the top gets wording of its own, so that it does not read as advice to add
      // filler.
      if (std::string_view(best) == "filler" && st > sb)
        line = "<b>The top videos are looser, conversational clips.</b> " + std::to_string(static_cast<long>(st * 100)) +
               "% of the top " + qs + " bodies include small talk or filler, vs " +
               std::to_string(static_cast<long>(sb * 100)) + "% of the bottom " + qs +
               ": a style difference, not a reason to add filler.";
      else
        line = "<b>" + std::string(beat_name(best)) + " " + (st > sb ? "goes with more views" : "goes with fewer views") +
               ".</b> " + std::to_string(static_cast<long>(st * 100)) + "% of the top " + qs + " bodies have " +
               text::ascii_lower(beat_name(best)) + ", vs " + std::to_string(static_cast<long>(sb * 100)) +
               "% of the bottom " + qs + ".";
      // The group size stays under 20 until there are 80 videos.
      if (q < 20) line += " <span class=sm>(small sample)</span>";
      // Put in front, so it leads the list even when the proof line is there.
      lines.insert(lines.begin(), line);
    }
  }
  {
    // Not const, because reading a type that the map lacks through [] adds it with share 0.
    auto mt = mix(top, "hook"), mb = mix(bottom, "hook");
    const char* lt = kValueTypes[0];
    // Picks the top group's most common value type in the hook; ask and filler cannot win. The
    // bottom group is then compared on that same type, not on its own favourite.
    for (const char* t : kValueTypes)
      if (mt[t] > mt[lt]) lt = t;
    std::string lname = text::ascii_lower(beat_name(lt));
    // Under 10 percentage points apart, the two groups count as opening alike.
    if (std::fabs(mt[lt] - mb[lt]) < 0.1)
      lines.push_back("<b>Hooks:</b> both top and bottom open on " + lname + ", so the hook alone does not decide it.");
    else
      lines.push_back("<b>Hooks:</b> the top videos open on " + lname + " " + std::to_string(static_cast<long>(mt[lt] * 100)) +
                      "% of the time, the bottom " + std::to_string(static_cast<long>(mb[lt] * 100)) + "%.");
  }
  auto mean_density = [](const Group& g) {
    double s = 0;
    for (const auto* v : g) s += v->density;
    return g.empty() ? 0.0 : s / g.size();
  };
  Group all;
  for (const auto& v : videos) all.push_back(&v);
  const double dt = mean_density(top), db = mean_density(bottom);
  // Within a quarter of a piece per 10 s the groups count as equal, and the mean of all the videos
  // is given instead of two nearly equal numbers.
  if (std::fabs(dt - db) < 0.25)
    lines.push_back("<b>Pace:</b> about " + fixed(mean_density(all), 1) +
                    " pieces of value every 10 s in both, so speed is not the difference.");
  else
    lines.push_back("<b>Pace:</b> the top videos give " + fixed(dt, 1) + " pieces of value every 10 s, the bottom " +
                    fixed(db, 1) + ".");

  // Escaped once here, because the name appears in both the title and the heading.
  const std::string who = esc(name);
  std::string h = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                  "content=\"width=device-width, initial-scale=1\"><title>" + who + ": where the value is</title><style>" +
                  kStyle + "</style></head><body><main>\n";
  h += "<h1>" + who + ": where the value is</h1><p class=sub>" + std::to_string(n) + " " + esc(kind) +
       " &middot; top " + qs + " vs bottom " + qs + " by views</p>\n";
  h += "<h2>The short version</h2><div class=\"card short\"><ul>";
  for (const auto& l : lines) h += "<li>" + l + "</li>";
  h += "</ul></div>\n";
  auto top_steps = group_formula(top), bottom_steps = group_formula(bottom);
  std::string recipe;
  // The recipe is the top group's formula as plain names, so it leaves out the same steps as the
  // row below it.
  for (const auto& s : top_steps) recipe += (recipe.empty() ? "" : " &rarr; ") + short_name(s.type);
  h += "<h2>The winning formula</h2><div class=card><p><b>" + recipe + "</b></p><div class=fl>Average of the top " + qs +
       "</div>" + frow_here(top_steps) + "<div class=fl>Average of the bottom " + qs + "</div>" + frow_here(bottom_steps) +
       "<p class=sm>Each step is the hook, one sixth of the body, or the ending: the kind of value most videos give "
       "there, when it lands on average, and how many do it. Steps fewer than 30% of the videos share are left out.</p></div>\n";
  h += "<h2>What each part gives</h2><div class=card>";
  for (auto [part, title] : {std::pair{"hook", "Hook"}, std::pair{"body", "Body"}, std::pair{"cta", "CTA"}})
    h += std::string("<h3>") + title + "</h3><div class=bl>Top</div>" + bar(mix(top, part)) + "<div class=bl>Bottom</div>" +
         bar(mix(bottom, part));
  h += "</div>\n<h2>How the top 3 are built</h2><div class=card>";
  for (std::size_t i = 0; i < 3 && i < n; ++i) h += pattern(videos[i]);
  h += "</div>\n<h2>How the bottom 3 are built</h2><div class=card>";
  // Counts from the end, so the least viewed video comes first.
  for (std::size_t i = 0; i < 3 && i < n; ++i) h += pattern(videos[n - 1 - i]);
  h += "</div>\n<details><summary>More detail</summary><h3>Top vs bottom, in numbers</h3><div class=card>";
  auto of = [&](std::size_t a) { return std::to_string(a) + " of " + qs; };
  const std::size_t paid_t = count(top, [](const Video& v) { return v.paid; }), paid_b = count(bottom, [](const Video& v) { return v.paid; });
  // For counts the scale is the group size, so a full bar means every video in the group.
  h += pair_row("Show proof in the first 10 s of the body", et, eb, of(et), of(eb), double(q));
  h += pair_row("Show proof anywhere in the body", pt, pb, of(pt), of(pb), double(q));
  h += pair_row("Open a question and answer it", paid_t, paid_b, of(paid_t), of(paid_b), double(q));
  // For measures without a natural maximum the larger value fills the bar. The floor of 0.1 keeps
  // the scale above zero when both are 0.
  h += pair_row("Pieces of value every 10 s", dt, db, fixed(dt, 1), fixed(db, 1), std::max({dt, db, 0.1}));
  auto mean_gap = [](const Group& g) {
    double s = 0;
    for (const auto* v : g) s += v->gap;
    return g.empty() ? 0.0 : s / g.size();
  };
  const double gt = mean_gap(top), gb = mean_gap(bottom);
  h += pair_row("Longest stretch with nothing new", gt, gb, fixed(gt, 0) + " s", fixed(gb, 0) + " s", std::max({gt, gb, 0.1}));
  h += "</div><h3>Each habit: more or fewer views than videos without it</h3><div class=card><div class=axis><span>fewer "
       "views</span><span>more views</span></div>";
  std::size_t unjudged = 0;
  // The lists go by pointer so that the results are not copied. The unjudged count runs across all
  // three.
  for (auto [title, list] : {std::pair{"Hook", &hook_results}, std::pair{"Body", &body_results}, std::pair{"CTA", &cta_results}}) {
    h += std::string("<h3>") + title + "</h3>" + habit_rows(*list);
    for (const auto& r : *list) unjudged += r.judged() ? 0 : 1;
  }
  if (unjudged) h += "<p class=sm>" + std::to_string(unjudged) + " more habits had too few videos to judge.</p>";
  h += "</div><h3>How this was made</h3><ul class=sm><li>Each video's captions are split into complete thoughts, and "
       "each is labeled with the one kind of value it gives.</li><li>Hook = first 3 seconds. CTA = from the ask to the "
       "end. Body = everything between.</li><li>Labels come from the words only, so a silent demo isn't counted. "
       "These are patterns, not proof that a habit causes views.</li></ul></details>\n";
  // Hides bar labels that do not fit. The full text is kept in a data attribute and put back
  // before each measurement, so a label returns when the window gets wider.
  h += "<script>(function(){function fit(){document.querySelectorAll('.bar i').forEach(function(i){"
       "if(!i.dataset.t)i.dataset.t=i.textContent;i.textContent=i.dataset.t;"
       "if(i.scrollWidth>i.clientWidth)i.textContent='';});}"
       "window.addEventListener('load',fit);window.addEventListener('resize',fit);})();</script>\n";
  h += "</main></body></html>\n";
  return h;
}

}  // namespace vt::channel
