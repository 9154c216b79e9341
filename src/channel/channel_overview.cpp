/*
 * Builds one standalone HTML page that sets a channel's most viewed videos against its least
 * viewed ones. overview_page turns the results into a list of posts, then works by pointers into
 * that list and by position in it, so the front is treated as the top and the back as the bottom.
 * The small predicates over a post feed two analyses: habits, which split the posts into those
 * with and without a trait, and side rows, which give one value per group. Both must be computed
 * before the short version is written, since its sentences are picked from them. The remaining
 * helpers return HTML fragments that the page joins in reading order.
 */
#include "channel/channel_overview.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "channel/overview_posts.hpp"
#include "channel/report_html.hpp"
#include "channel/report_format.hpp"
#include "channel/report_numbers.hpp"
#include "channel/structure_formula.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::channel {
namespace {

// Marks the top group and also the habits that bring more views; kMuted does the same for the
// bottom group and the habits that bring fewer.
constexpr const char* kTop = "#2563eb";
constexpr const char* kMuted = "#94a3b8";
constexpr const char* kFlash = "#d97706";

using Posts = std::vector<const Post*>;

// The tests below read a post's frames object by key and treat a missing key as "no" or 0, so they
// do not fail on a post without frame data. To keep such posts from counting as "no", callers
// filter with with_frames first.
bool has_type(const Post& post, std::string_view type) {
  return std::find(post.body_types.begin(), post.body_types.end(), type) !=
         post.body_types.end();
}

bool has_frames(const Post& post) { return !post.frames.empty(); }

// A missing number and a real 0 look the same to the caller. Where that matters, as with a length,
// the caller checks for a value above 0.
double frame_or_zero(const Post& post, const char* key) {
  double v = 0;
  return frame_number(post.frames, key, v) ? v : 0;
}

// Counts the entries of an array under the key; a value that is not an array counts as 0, like a
// missing one.
std::size_t frame_count(const Post& post, const char* key) {
  auto it = post.frames.find(key);
  return it != post.frames.end() && it->is_array() ? it->size() : 0;
}

// Calls frame_number directly instead of frame_or_zero, because a missing first cut read as 0
// would pass the test for a cut by second 1.0.
bool first_cut_within_second(const Post& post) {
  double v = 0;
  return frame_number(post.frames, "first_cut", v) && v <= 1.0;
}

// A post with no loop value reads as 0 and so does not count as a loop; exactly 0.8 does.
bool is_loop(const Post& post) { return frame_or_zero(post, "loop") >= 0.8; }

double median_x(const Posts& posts) {
  std::vector<double> xs;
  for (const auto* p : posts) xs.push_back(p->x);
  return median(xs);
}

// Takes a fraction, not a percentage: 0.5 gives "50%".
std::string percent_text(double share) { return std::to_string(whole(share * 100)) + "%"; }

// Whole percentage with the fraction cut off, as the findings print it.
long cut_percent(double share) { return static_cast<long>(share * 100); }

// A type's short name; a type outside the table shows its own name, "—" when empty.
std::string short_name(std::string_view type) {
  // The result is ready to go into HTML: the text of an unknown type is escaped here, so callers
  // must not escape it again.
  if (is_beat_type(type)) return std::string(beat_name(type));
  return type.empty() ? "—" : esc(type);
}

std::string block(std::string_view type) {
  // A type outside the beat table gets a neutral grey, so it still shows as a block.
  std::string colour = is_beat_type(type) ? std::string(beat_colour(type)) : "#64748b";
  std::string label = short_name(type);
  return "<span class=\"blk\" style=\"background:" + colour + "\">" + label + "</span>";
}

// One yes/no trait to measure. part must be one of the four section names the page loops over at
// the end, or the result is not listed. With frames set, the test runs over just the posts that
// have frame data.
struct Habit {
  std::string part, label;
  bool frames;
  std::function<bool(const Post&)> test;
};

// The outcome of one habit: change is a whole percentage, and the two counts are the sizes of the
// groups behind it.
struct HabitResult {
  std::string part, label;
  long change;
  std::size_t with_it, without;
};

// The two usual values go into the labels and are captured by value in the tests, since the tests
// outlive this call. Order matters: on equal changes the earlier habit wins in the short version
// and comes first in its section.
std::vector<Habit> habits(double usual_cuts, double usual_length) {
  // Looks at the last byte alone, so a hook with a space or a quote after the question mark does
  // not count.
  auto ends_with_question = [](const Post& p) { return !p.hook.empty() && p.hook.back() == '?'; };
  auto has_digit = [](const Post& p) {
    return std::any_of(p.hook.begin(), p.hook.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Counts a word at each step from space to non-space, so repeated spaces add nothing: "why  it
  // works" has 3. An empty hook has 0 words and does not count as short.
  auto short_hook = [](const Post& p) {
    std::size_t words = 0;
    bool in_word = false;
    for (char c : p.hook) {
      bool space = text::is_ascii_space(c);
      if (!space && !in_word) ++words;
      in_word = !space;
    }
    return words >= 1 && words <= 6;
  };
  return {
      {"Hook", "Opens on a question or curiosity", false,
       [](const Post& p) { return p.hook_type == "curiosity"; }},
      {"Hook", "Opens on a fact or number", false,
       [](const Post& p) { return p.hook_type == "information"; }},
      {"Hook", "Opens on awe or emotion", false,
       [](const Post& p) { return p.hook_type == "emotion"; }},
      {"Hook", "Hook ends with a question mark", false, ends_with_question},
      {"Hook", "Hook has a number in it", false, has_digit},
      {"Hook", "Short hook (6 words or fewer)", false, short_hook},
      {"Body", "Body shows proof (a measurement or source)", false,
       [](const Post& p) { return has_type(p, "proof"); }},
      {"Body", "Body answers the hook (payoff)", false,
       [](const Post& p) { return has_type(p, "payoff"); }},
      {"Body", "Body has 3+ parts", false, [](const Post& p) { return p.body_types.size() >= 3; }},
      {"Body", "Body has awe or emotion", false,
       [](const Post& p) { return has_type(p, "emotion"); }},
      {"CTA", "CTA asks for something", false, [](const Post& p) { return p.cta_type == "ask"; }},
      {"Frames", "A cut in the first second", true, first_cut_within_second},
      {"Frames", "Cut faster than usual (" + fixed(usual_cuts, 1) + " per 10 s)", true,
       [usual_cuts](const Post& p) { return frame_or_zero(p, "cuts_per_10s") > usual_cuts; }},
      {"Frames", "A flash somewhere in the video", true,
       [](const Post& p) { return frame_count(p, "flashes") > 0; }},
      {"Frames", "A face in the first frame", true,
       [](const Post& p) {
         // The type is checked before reading, so a missing or non-boolean value means no instead
         // of being converted.
         auto it = p.frames.find("face_first_frame");
         return it != p.frames.end() && it->is_boolean() && it->get<bool>();
       }},
      {"Frames", "Words on screen in the first frame", true,
       [](const Post& p) {
         auto it = p.frames.find("text_on_screen");
         return it != p.frames.end() && it->is_boolean() && it->get<bool>();
       }},
      {"Frames", "Shorter than usual (" + fixed(usual_length, 0) + " s)", true,
       [usual_length](const Post& p) {
         // A missing length reads as 0, which would otherwise make the video look shorter than
         // usual.
         double d = frame_or_zero(p, "dur");
         return d > 0 && d < usual_length;
       }},
      {"Frames", "Ends on the frame it starts with (loop)", true, is_loop},
  };
}

// One side-by-side row: its value for a group, missing for an empty set.
struct SideRow {
  // Also serves as a key: overview_page compares it with "Body shows proof" and "Cuts per 10 s" to
  // pick values for the short version. A label changed here alone would silently drop that
  // finding.
  std::string label;
  // Selects the text form in side_value_text; a kind other than share or seconds prints as a plain
  // number with one decimal.
  std::string kind;  // share, number, seconds
  std::function<std::optional<double>(const Posts&)> value;
};

// Returns no value for an empty group, which avoids dividing by zero and lets the page leave the
// row out. With 3 of 4 posts passing, the result is 0.75.
std::optional<double> share_of(const Posts& group, const std::function<bool(const Post&)>& test) {
  if (group.empty()) return std::nullopt;
  std::size_t count = 0;
  for (const auto* p : group) count += test(*p) ? 1 : 0;
  return static_cast<double>(count) / group.size();
}

// Keeps the order of the group, so the result can still be read from best to worst.
Posts with_frames(const Posts& group) {
  Posts out;
  for (const auto* p : group)
    if (has_frames(*p)) out.push_back(p);
  return out;
}

// The median over the posts with frame data, or no value when there are none. A post that has
// frames but lacks the key in question still takes part, as the 0 that f returns for it.
std::optional<double> frame_median(const Posts& group, const std::function<double(const Post&)>& f) {
  Posts pool = with_frames(group);
  if (pool.empty()) return std::nullopt;
  std::vector<double> values;
  for (const auto* p : pool) values.push_back(f(*p));
  return median(values);
}

// The rows come in page order. Hook and body shares are taken over the whole group, while the
// frame shares go through with_frames first, so posts without frame data do not lower them.
std::vector<SideRow> side_rows() {
  return {
      {"Hook opens on curiosity", "share",
       [](const Posts& g) { return share_of(g, [](const Post& p) { return p.hook_type == "curiosity"; }); }},
      {"Body shows proof", "share",
       [](const Posts& g) { return share_of(g, [](const Post& p) { return has_type(p, "proof"); }); }},
      {"Body answers the hook", "share",
       [](const Posts& g) { return share_of(g, [](const Post& p) { return has_type(p, "payoff"); }); }},
      {"Cuts per 10 s", "number",
       [](const Posts& g) { return frame_median(g, [](const Post& p) { return frame_or_zero(p, "cuts_per_10s"); }); }},
      {"Flashes per video", "number",
       [](const Posts& g) {
         return frame_median(g, [](const Post& p) { return static_cast<double>(frame_count(p, "flashes")); });
       }},
      {"Video length", "seconds",
       [](const Posts& g) { return frame_median(g, [](const Post& p) { return frame_or_zero(p, "dur"); }); }},
      {"A cut in the first second", "share",
       [](const Posts& g) { return share_of(with_frames(g), first_cut_within_second); }},
      {"Ends on the frame it starts with", "share",
       [](const Posts& g) { return share_of(with_frames(g), is_loop); }},
  };
}

std::string side_value_text(double v, const std::string& kind) {
  if (kind == "share") return percent_text(v);
  if (kind == "seconds") return fixed(v, 1) + " s";
  return fixed(v, 1);
}

// "%.1f" without trailing zeros or a trailing point: 2.0 gives 2, 2.5 gives 2.5.
std::string short_decimal(double v) {
  std::string s = fixed(v, 1);
  // Zeros are stripped only after a decimal point is found; without this check a text such as "10"
  // would become "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// to_string writes the minus itself, so only the plus is added here; 0 gives "+0".
std::string signed_whole(long v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

std::string lower(std::string_view s) { return text::ascii_lower(s); }

// The first frame as image data, or empty text when it is missing, not a string or not accepted by
// is_jpeg_data. Callers paste the result into a src attribute without escaping, so the check must
// stay in front of them.
std::string first_frame(const Post& post) {
  auto it = post.frames.find("first");
  if (it == post.frames.end() || !it->is_string()) return {};
  std::string src = it->get<std::string>();
  return is_jpeg_data(src) ? src : std::string();
}

// Counts characters, not bytes, so a multi-byte character is not split. Cut first and escape
// afterwards, as the callers do; the other way round could break an entity such as &amp; in half.
std::string cut(std::string_view s, std::size_t n) { return utf8::first_chars(s, n); }

// A row of linked first frames. Posts without a usable picture are left out, so it can hold fewer
// pictures than the group has posts.
std::string strip(const Posts& posts) {
  std::string out = "<div class=\"strip\">";
  for (const auto* p : posts) {
    std::string src = first_frame(*p);
    if (src.empty()) continue;
    out += "<div class=\"ff\">" +
           link(p->url, "<img src=\"" + src + "\" width=\"90\" height=\"160\" alt=\"\">") +
           "<div class=\"sm\">" + link(p->url, thousands(p->views) + " views") + "</div></div>";
  }
  return out + "</div>";
}

std::string timeline_key() {
  return std::string("<div class=\"tkey sm\"><span class=\"kh\"></span> first 3 s (hook) "
                     "<span class=\"kc\"></span> cut <span class=\"kf\" style=\"background:") +
         kFlash + "\"></span> flash</div>";
}

// Draws one video as a bar 592 units wide that starts at x = 4, with the first 3 seconds shaded, a
// line for a cut and a diamond for a flash.
std::string timeline(const Post& p) {
  double d = frame_or_zero(p, "dur");
  // A missing or zero length becomes 1 second, which keeps the division in pos valid.
  if (d <= 0) d = 1;
  // Maps seconds to x. In a 30 s video, second 15 lands at 4 + 592 * 15 / 30 = 300, and a time
  // past the end stays at the right edge, 596. The same limit makes the 3-second shade fill the
  // whole bar of a 2 s video.
  auto pos = [d](double s) { return 4 + 592 * std::min(s, d) / d; };
  std::string hook = p.hook.empty() ? p.title : p.hook;
  std::size_t cuts = frame_count(p, "cuts"), flashes = frame_count(p, "flashes");
  std::string out = "<div class=\"tl\"><div class=\"sm\">" + link(p.url, esc(cut(hook, 90))) +
                    " · " + thousands(p.views) + " views · " + fixed(d, 0) + " s · " +
                    std::to_string(cuts) + " cuts · " + std::to_string(flashes) +
                    " flashes</div><svg viewBox=\"0 0 600 30\" width=\"600\" height=\"30\">"
                    "<rect x=\"4\" y=\"11\" width=\"592\" height=\"8\" rx=\"4\" fill=\"#e2e8f0\"/>"
                    "<rect x=\"4\" y=\"9\" width=\"" + fixed(pos(3.0) - 4, 1) +
                    "\" height=\"12\" fill=\"#94a3b8\" opacity=\"0.45\"/>";
  auto times = [&](const char* key) {
    // Hides the outer out on purpose of scope: this one collects times, and entries that are not
    // numbers are passed over.
    std::vector<double> out;
    auto it = p.frames.find(key);
    if (it != p.frames.end() && it->is_array())
      for (const auto& v : *it)
        if (v.is_number()) out.push_back(v.get<double>());
    return out;
  };
  for (double c : times("cuts")) {
    std::string x = fixed(pos(c), 1);
    out += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"5\" y2=\"25\" stroke=\"#0f172a\" stroke-width=\"2\"/>";
  }
  for (double f : times("flashes")) {
    // The square is 8 units wide, centred on x and on y = 15, the middle of the bar, and turned by
    // 45 degrees about that point to make a diamond.
    std::string x = fixed(pos(f), 1);
    out += "<rect x=\"" + fixed(pos(f) - 4, 1) + "\" y=\"11\" width=\"8\" height=\"8\" fill=\"" +
           kFlash + "\" transform=\"rotate(45 " + x + " 15)\"/>";
  }
  return out + "</svg></div>";
}

// A bar that grows right from the middle for a gain and left for a loss. 0 takes the first branch
// and shows "+0%" with a bar of no length.
std::string centre_bar(long change) {
  // Only the bar is limited, not the printed number. A change of 20 gives 20 / 40 * 50 = 25% of
  // the track; 75 is drawn as 40, filling the 50% up to the edge, yet still reads "+75%".
  long limited = std::clamp(change, -40L, 40L);
  double length = std::abs(limited) / 40.0 * 50;
  std::string len = fixed(length, 1);
  if (change >= 0)
    return "<div class=\"track\"><i class=\"mid\"></i><i class=\"bar\" style=\"left:50%;width:" +
           len + "%;background:" + kTop + "\"></i><span class=\"bt\" style=\"left:calc(50% + " +
           len + "% + 6px)\">+" + std::to_string(change) + "%</span></div>";
  return "<div class=\"track\"><i class=\"mid\"></i><i class=\"bar\" style=\"right:50%;width:" +
         len + "%;background:" + kMuted + "\"></i><span class=\"bt\" style=\"right:calc(50% + " +
         len + "% + 6px)\">" + std::to_string(change) + "%</span></div>";
}

// The title goes in unescaped, so pass fixed text or escape it first. Hooks are escaped per row.
std::string hooks_table(const std::string& title, const Posts& posts) {
  std::string out = "<div class=\"card\"><h2>" + title +
                    "</h2><table><thead><tr><th>Hook</th><th>Type</th><th>Views</th><th>vs "
                    "usual</th></tr></thead><tbody>";
  for (const auto* p : posts) {
    std::string hook = p->hook.empty() ? "—" : esc(cut(p->hook, 120));
    out += "<tr><td>" + link(p->url, hook) + "</td><td>" + block(p->hook_type) + "</td><td>" +
           thousands(p->views) + "</td><td>" + fixed(p->x, 2) + "×</td></tr>";
  }
  return out + "</tbody></table></div>";
}

// One list entry with picture, linked hook, facts and the chain of beat types. Without a picture
// an empty box of the same size keeps the texts aligned.
std::string post_item(const Post& p) {
  std::string src = first_frame(p);
  std::string picture = src.empty() ? "<span class=\"np\"></span>"
                                    : "<img src=\"" + src + "\" width=\"54\" height=\"96\" alt=\"\">";
  // Falls back from hook to title to a fixed text, so the link has something to click on.
  std::string label = !p.hook.empty()    ? esc(cut(p.hook, 110))
                      : !p.title.empty() ? esc(cut(p.title, 110))
                                         : "(no hook)";
  std::string meta = thousands(p.views) + " views · " + fixed(p.x, 2) + "× usual";
  if (!p.posted.empty()) meta += " · " + esc(p.posted);
  meta += std::string(" · ") + (p.source == "screen" ? "words on screen" : "spoken");
  std::vector<std::string> names;
  // The hook type is added even when empty, showing as "—", so the chain has a first step; an
  // empty CTA type is left out. The names are already escaped by short_name.
  names.push_back(short_name(p.hook_type));
  for (const auto& t : p.body_types) names.push_back(short_name(t));
  if (!p.cta_type.empty()) names.push_back(short_name(p.cta_type));
  std::string flow;
  for (const auto& n : names) flow += (flow.empty() ? "" : " → ") + n;
  return "<li>" + picture + "<div><div>" + link(p.url, label) + "</div><div class=\"sm\">" + meta +
         "</div><div class=\"sm\">" + flow + "</div></div></li>";
}

// The class names here are the ones written into the HTML by the functions in this file, so a
// rename has to be made in both places.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0;background:#f8fafc;color:#0f172a;font:15px/1.5 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Arial,sans-serif}
main{max-width:1100px;margin:0 auto;padding:24px 16px 56px}
h1{font-size:26px;margin:0 0 6px}h2{font-size:18px;margin:0 0 8px}h3{font-size:15px;margin:12px 0 6px}
a{color:#1d4ed8}
.take{color:#334155;margin:0 0 16px}
.card{background:#fff;border:1px solid #e2e8f0;border-radius:14px;padding:16px 18px;margin:0 0 14px}
.note,.sm{color:#64748b;font-size:13px}
.blk{display:inline-block;color:#fff;font-weight:700;font-size:12.5px;padding:5px 8px;border-radius:7px;min-width:60px;text-align:center}
.frow{display:flex;flex-wrap:wrap;align-items:flex-start;gap:6px 4px;margin:6px 0 10px}
.fst{display:flex;flex-direction:column;align-items:center;min-width:74px}
.fm{font-size:11.5px;color:#475569;margin-top:3px}
.farr{color:#94a3b8;font-size:18px;margin-top:4px}
.fl{font-weight:700;font-size:13.5px}
.sbs{display:grid;grid-template-columns:repeat(auto-fill,minmax(240px,1fr));gap:10px}
.sb{border:1px solid #e2e8f0;border-radius:10px;padding:10px 12px}
.sl{display:grid;grid-template-columns:80px 1fr 60px;gap:6px;align-items:center;font-size:13px}
.sl i{display:block;height:10px;border-radius:5px}
.strip{display:flex;flex-wrap:wrap;gap:10px}.ff{width:90px;text-align:center}
.ff img,.posts img{border-radius:8px;object-fit:cover;background:#000}
.tkey span{display:inline-block;width:14px;height:10px;vertical-align:middle;margin:0 4px 0 10px}
.kh{background:#94a3b8;opacity:.45}.kc{width:2px!important;background:#0f172a}.kf{width:8px!important;height:8px!important;transform:rotate(45deg)}
.tl svg{display:block;max-width:100%;height:auto}
.axis{display:flex;justify-content:space-between;color:#64748b;font-size:12.5px}
.hb{display:grid;grid-template-columns:minmax(180px,320px) 1fr;gap:8px 12px;align-items:center;margin:4px 0}
.track{position:relative;height:14px;background:#f1f5f9;border-radius:7px}
.track .mid{position:absolute;left:50%;top:-3px;bottom:-3px;width:1px;background:#94a3b8}
.track .bar{position:absolute;top:2px;height:10px;border-radius:5px}
.track .bt{position:absolute;top:-3px;font-size:12px;color:#334155;white-space:nowrap}
.pair{display:grid;grid-template-columns:1fr 1fr;gap:14px}.pair .card{margin:0}
table{border-collapse:collapse;width:100%;font-size:13.5px}
th,td{text-align:left;padding:6px 8px;border-bottom:1px solid #f1f5f9;vertical-align:top}
.posts{list-style:none;padding:0;margin:0}.posts li{display:flex;gap:10px;margin:0 0 10px}
.np{display:inline-block;width:54px;height:96px}
.foot{color:#64748b;font-size:12.5px;margin-top:18px}
@media (max-width:600px){.pair{grid-template-columns:1fr}.hb{grid-template-columns:1fr}.sl{grid-template-columns:70px 1fr 54px}}
)";

}  // namespace

// Returns the complete page, or nothing for fewer than 4 videos. Everything is worked out first,
// up to the summary line, and the HTML is appended after that.
std::optional<std::string> overview_page(const std::string& name, const Json& results) {
  // Nothing below sorts by views, so make_posts must return the posts from most to least viewed.
  // The rest holds pointers into this vector, so it must not be resized while they are in use.
  std::vector<Post> all = make_posts(results);
  const std::size_t n = all.size();
  if (n < 4) return std::nullopt;
  Posts posts;
  for (const auto& p : all) posts.push_back(&p);
  // A tenth of the videos, but at least 2: 100 videos give groups of 10, and 4 give groups of 2.
  // This is why 4 is the smallest count accepted, as the two groups then just fit without sharing
  // a video.
  const std::size_t q = std::max<long>(2, whole(static_cast<double>(n) * 0.1));
  Posts top(posts.begin(), posts.begin() + std::min(q, n));
  Posts bottom(posts.end() - std::min(q, n), posts.end());
  // The fewest posts needed on each side of a habit, so that one or two videos do not decide a
  // median. Below 80 videos 3 are enough, which still means no habit can be measured with fewer
  // than 6.
  const std::size_t min_side = n < 80 ? 3 : 8;
  Posts pool = with_frames(posts);
  std::vector<double> cut_rates, lengths;
  for (const auto* p : pool) {
    double v = 0;
    // Missing values are skipped here instead of read as 0, which would pull the usual values
    // down.
    if (frame_number(p->frames, "cuts_per_10s", v)) cut_rates.push_back(v);
    if (frame_number(p->frames, "dur", v)) lengths.push_back(v);
  }
  // Without frame data the pool is empty, so every frame habit is dropped for too few posts and
  // these two numbers do not reach the page.
  const double usual_cuts = median(cut_rates), usual_length = median(lengths);
  const double usual = usual_views(all);

  // Habits against the usual views, over all posts (frame habits over the frames pool).
  std::vector<HabitResult> results_list;
  for (const auto& habit : habits(usual_cuts, usual_length)) {
    const Posts& over = habit.frames ? pool : posts;
    Posts yes, no;
    // Each post lands on exactly one side; a missing frame value counts as not having the habit.
    for (const auto* p : over) (habit.test(*p) ? yes : no).push_back(p);
    if (yes.size() < min_side || no.size() < min_side) continue;
    double without = median_x(no);
    // The median is the divisor in the next step, so a habit with 0 there is left out.
    if (without == 0) continue;
    // Medians of 1.5 with the habit and 1.0 without give (1.5 / 1.0 - 1) * 100 = 50; 0.75 against
    // 1.0 gives -25.
    long change = whole((median_x(yes) / without - 1) * 100);
    results_list.push_back({habit.part, habit.label, change, yes.size(), no.size()});
  }

  // Side-by-side rows whose two values are known.
  struct SideValue {
    std::string label, kind;
    double top, bottom;
  };
  std::vector<SideValue> sides;
  std::optional<double> proof_top, proof_bottom, cuts_top, cuts_bottom;
  for (const auto& row : side_rows()) {
    auto a = row.value(top), b = row.value(bottom);
    if (row.label == "Body shows proof") proof_top = a, proof_bottom = b;
    if (row.label == "Cuts per 10 s") cuts_top = a, cuts_bottom = b;
    // A row needs a value on both sides, so a group without frame data takes the frame rows out of
    // the comparison.
    if (a && b) sides.push_back({row.label, row.kind, *a, *b});
  }

  // The short version.
  std::vector<std::string> findings;
  // This finding has to be added first, because the merge further down looks for it at
  // findings[0].
  if (proof_top && proof_bottom && *proof_top > *proof_bottom)
    findings.push_back("Show proof in the body: a number, result or source. " +
                       std::to_string(cut_percent(*proof_top)) + "% of your top videos do. " +
                       std::to_string(cut_percent(*proof_bottom)) + "% of your bottom ones do.");
  // A gap under 0.5 cuts gives no advice. 3.0 against 2.5 is just enough and reads "Cut more
  // often".
  if (cuts_top && cuts_bottom && std::fabs(*cuts_top - *cuts_bottom) >= 0.5)
    findings.push_back(std::string(*cuts_top < *cuts_bottom ? "Cut less often" : "Cut more often") +
                       ": about " + short_decimal(*cuts_top) +
                       " cuts per 10 seconds, like your top videos. Your bottom ones average " +
                       short_decimal(*cuts_bottom) + ".");
  if (!results_list.empty()) {
    // Both start at the first result and move only on a strictly larger or smaller change, so ties
    // go to the earlier habit. With a single result both point to it, and its sign decides which
    // sentence, if either, is written.
    const HabitResult* best = &results_list[0];
    const HabitResult* worst = &results_list[0];
    for (const auto& r : results_list) {
      if (r.change > best->change) best = &r;
      if (r.change < worst->change) worst = &r;
    }
    if (best->change > 0) {
      // When the best habit is the proof one and the proof finding is already there, its gain is
      // added to that sentence, so the same advice does not appear twice.
      bool merge = !findings.empty() && lower(best->label).find("proof") != std::string::npos &&
                   findings[0].rfind("Show proof", 0) == 0;
      if (merge) {
        const std::string tail = " of your bottom ones do.";
        auto at = findings[0].rfind(tail);
        if (at != std::string::npos)
          findings[0].replace(at, tail.size(),
                              tail + " It brings " + signed_whole(best->change) + "% views.");
      } else {
        findings.push_back("Do this more often: " + lower(best->label) + ". It brings " +
                           signed_whole(best->change) + "% views.");
      }
    }
    // Needs a real loss: if even the worst habit gains views, there is no such advice. The minus
    // is dropped because the sentence already says "fewer".
    if (worst->change < 0)
      findings.push_back("Do this less often: " + lower(worst->label) + ". It gets " +
                         std::to_string(-worst->change) + "% fewer views.");
  }

  // Summary line.
  std::vector<std::string> dates;
  // Dates are compared as text below, which gives the right span when their text order is also
  // their time order, as with year-month-day.
  for (const auto* p : posts)
    if (!p->posted.empty()) dates.push_back(p->posted);
  std::string span;
  if (!dates.empty())
    span = ", " + *std::min_element(dates.begin(), dates.end()) + " – " +
           *std::max_element(dates.begin(), dates.end());
  // Holds HTML, as the dates are escaped here, so it goes into the page as it is. The last post of
  // the top group and the first of the bottom group supply the two view limits.
  std::string take = thousands(static_cast<long long>(n)) + " videos" + esc(span) +
                     ". Top 10% = " + std::to_string(q) + " videos with " +
                     thousands(top.back()->views) + "+ views; bottom 10% = " +
                     thousands(bottom.front()->views) + " views or fewer; the usual is " +
                     thousands(whole(usual)) + ".";

  std::string h = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>" + esc(name) + " - what works in these videos</title><style>" +
                  kStyle + "</style></head><body><main>\n";
  h += "<h1>" + esc(name) + ": what works in these videos</h1><p class=\"take\">" + take + "</p>\n";

  h += "<div class=\"card\"><h2>The short version</h2><ol>";
  // Findings are kept as plain text until this point and escaped once; text escaped earlier would
  // show its entities.
  for (const auto& f : findings) h += "<li>" + esc(f) + "</li>";
  h += "</ol></div>\n";

  // Winning formula: the most common type at each step of each group.
  h += "<div class=\"card\"><h2>The winning formula</h2><p class=\"note\">The most common kind of "
       "value at each step, and the share of videos that do it (shown when 30% or more do).</p>";
  for (int side = 0; side < 2; ++side) {
    const Posts& group = side == 0 ? top : bottom;
    h += std::string("<div class=\"fl\">") + (side == 0 ? "Top 10%" : "Bottom 10%") + "</div>";
    std::vector<std::string> steps;
    for (int k = 0; k < 6; ++k) {
      // Distinct types in the order first met, with counts holding the tally at the same index.
      std::vector<std::string> order;
      std::vector<std::size_t> counts;
      for (const auto* p : group) {
        // Step 0 is the hook, 1 to 4 are the first four body parts and 5 is the CTA. A video with
        // two body parts gives empty text at step 3 and is not counted there.
        std::string v = k == 0 ? p->hook_type
                        : k == 5 ? p->cta_type
                                 : (p->body_types.size() >= static_cast<std::size_t>(k)
                                        ? p->body_types[k - 1]
                                        : std::string());
        if (v.empty()) continue;
        auto it = std::find(order.begin(), order.end(), v);
        if (it == order.end()) {
          order.push_back(v);
          counts.push_back(1);
        } else {
          ++counts[it - order.begin()];
        }
      }
      if (order.empty()) continue;
      std::size_t best = 0;
      // Strictly greater, so on a tie the type met first stays.
      for (std::size_t i = 1; i < order.size(); ++i)
        if (counts[i] > counts[best]) best = i;
      // Divides by the whole group, not by the videos that have the step. If 4 of 10 have a third
      // body part and 3 of those share a type, the share is 0.3, which is just enough to be shown.
      double share = static_cast<double>(counts[best]) / group.size();
      if (share < 0.3) continue;
      std::string step = k == 0 ? "Hook" : k == 5 ? "CTA" : "Body " + std::to_string(k);
      steps.push_back("<span class=\"fst\">" + block(order[best]) + "<span class=\"fm\">" + step +
                      " · " + percent_text(share) + "</span></span>");
    }
    if (steps.empty()) {
      h += "<p class=\"sm\">No step is shared by 30% or more.</p>";
    } else {
      h += "<div class=\"frow\">";
      // Steps under the limit were left out before, so an arrow joins neighbours in this list,
      // which may be "Body 1" and "CTA".
      for (std::size_t i = 0; i < steps.size(); ++i)
        h += (i ? "<span class=\"farr\">→</span>" : "") + steps[i];
      h += "</div>";
    }
  }
  h += "</div>\n";

  h += "<div class=\"card\"><h2>Top 10% vs bottom 10%</h2><p class=\"note\">The " +
       std::to_string(q) + " most and " + std::to_string(q) +
       " least viewed videos side by side.</p><div class=\"sbs\">";
  for (const auto& s : sides) {
    // The larger value fills the bar and the other is drawn against it: 6 and 3 give widths of
    // 100.0% and 50.0%. Two zeros use a scale of 1, which avoids 0 / 0.
    double scale = std::max(s.top, s.bottom);
    if (scale == 0) scale = 1;
    h += "<div class=\"sb\"><b>" + s.label + "</b>";
    for (int side = 0; side < 2; ++side) {
      double v = side == 0 ? s.top : s.bottom;
      h += std::string("<div class=\"sl\"><span>") + (side == 0 ? "Top 10%" : "Bottom 10%") +
           "</span><i style=\"width:" + fixed(v / scale * 100, 1) + "%;background:" +
           (side == 0 ? kTop : kMuted) + "\"></i><span>" + side_value_text(v, s.kind) +
           "</span></div>";
    }
    h += "</div>";
  }
  h += "</div></div>\n";

  // Frames of the best and worst videos.
  Posts top10(posts.begin(), posts.begin() + std::min<std::size_t>(10, n));
  // Read from the back, so the least viewed comes first, unlike bottom, which keeps list order.
  // These lists are ten long whatever q is, so with fewer than 20 videos they overlap: 12 videos
  // share 8.
  Posts bottom10(posts.rbegin(), posts.rbegin() + std::min<std::size_t>(10, n));
  // Filtered after the ten are picked, so a video without frames is not replaced by the next one
  // in line.
  Posts top_framed = with_frames(top10), bottom_framed = with_frames(bottom10);
  h += "<div class=\"card\"><h2>Frames: cuts, flashes and timelines</h2><p class=\"note\">A flash "
       "is a sudden burst of brightness that drops back within 0.4 s.</p>";
  h += "<h3>First frames: top 10</h3>" + strip(top_framed);
  h += "<h3>First frames: bottom 10</h3>" + strip(bottom_framed);
  for (int side = 0; side < 2; ++side) {
    const Posts& framed = side == 0 ? top_framed : bottom_framed;
    h += std::string("<h3>") + (side == 0 ? "How the top 5 are built" : "How the bottom 5 are built") +
         "</h3>" + timeline_key();
    for (std::size_t i = 0; i < framed.size() && i < 5; ++i) h += timeline(*framed[i]);
  }
  h += "</div>\n";

  h += "<div class=\"card\"><h2>Each habit: more or fewer views</h2><p class=\"note\">Median views "
       "of videos with the habit against videos without it, as a change. Correlation, not "
       "cause.</p><div class=\"axis\"><span>fewer views</span><span>more views</span></div>";
  for (const char* part : {"Hook", "Body", "CTA", "Frames"}) {
    std::vector<const HabitResult*> rows;
    for (const auto& r : results_list)
      if (r.part == part) rows.push_back(&r);
    if (rows.empty()) continue;
    // A stable sort keeps the order of habits() for equal changes.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HabitResult* a, const HabitResult* b) { return a->change > b->change; });
    h += std::string("<h3>") + part + "</h3>";
    for (const auto* r : rows)
      h += "<div class=\"hb\"><span>" + esc(r->label) + " (" + std::to_string(r->with_it) +
           " videos)</span>" + centre_bar(r->change) + "</div>";
  }
  h += "</div>\n";

  Posts above, below;
  // A post at exactly 1 goes into neither table. The first table is filled from the front of the
  // list and the second from the back, each up to 10 rows.
  for (const auto* p : posts)
    if (p->x > 1 && above.size() < 10) above.push_back(p);
  for (auto it = posts.rbegin(); it != posts.rend(); ++it)
    if ((*it)->x < 1 && below.size() < 10) below.push_back(*it);
  h += "<div class=\"pair\">" + hooks_table("Hooks that beat the usual", above) +
       hooks_table("Hooks below the usual", below) + "</div>\n";

  h += "<div class=\"card\"><h2>Top 10 and bottom 10 videos</h2><div class=\"pair\"><div><h3>Top "
       "10</h3><ul class=\"posts\">";
  for (const auto* p : top10) h += post_item(*p);
  h += "</ul></div><div><h3>Bottom 10</h3><ul class=\"posts\">";
  for (const auto* p : bottom10) h += post_item(*p);
  h += "</ul></div></div></div>\n";

  // Uses the same source value that post_item labels "words on screen".
  std::size_t screen = 0;
  for (const auto* p : posts) screen += p->source == "screen" ? 1 : 0;
  h += "<p class=\"foot\">" + std::to_string(screen) + " of " + std::to_string(n) +
       " videos had no speech, so their words on screen were read instead. Hooked % and seconds "
       "watched need the account's own analytics, and clip rankings need Montavo posts, so they "
       "are not on this page. Views are public view counts at the time of the analysis.</p>\n";
  h += "</main></body></html>\n";
  return h;
}

}  // namespace vt::channel
