/*
 * Builds one self-contained HTML page from the CSV rows and finished reports of several channels.
 * For each channel, build_from computes the median views, adds its rows to a table shared by all
 * channels, and makes a section holding an advice card, the video data and the reports in frames.
 * The advice card is mined from the text of the "works" and "compare" reports, so it depends on
 * their exact wording. Values from rows and reports are escaped where they enter the markup, and
 * define then adds explanations to the finished card.
 */
#include "channel/analyses_rollup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>

#include "channel/report_html.hpp"
#include "channel/report_format.hpp"
#include "channel/report_numbers.hpp"
#include "channel/rollup_script.hpp"
#include "channel/rollup_style.hpp"
#include "common/json.hpp"
#include "formats/html_entities.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::channel {
namespace {

// A column missing from the row reads as an empty text, so callers need no separate check.
std::string field(const CsvRecord& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() ? std::string() : it->second;
}

std::string lower(std::string_view s) { return text::ascii_lower(s); }

// Falls back from hook to title to "video", so a link made from it has text. The cut counts
// characters, not bytes, which keeps a multi-byte letter whole.
std::string hook_line(const CsvRecord& row) {
  std::string h = field(row, "hook");
  if (h.empty()) h = field(row, "title");
  if (h.empty()) h = "video";
  return utf8::first_chars(h, 90);
}

// The median keeps one hit from shifting the scale: 100, 200 and 9000 views give 200. A view count
// that cannot be read takes part as 0.
double typical_views(const std::vector<CsvRecord>& rows) {
  std::vector<double> views;
  for (const auto& row : rows) views.push_back(num(field(row, "views"), "int"));
  return median(views);
}

// One DEFS row: the word looked for and the definition shown on it.
struct Definition {
  std::string_view word, tip;
};

constexpr std::string_view kHookTip =
    "Hook: the first 1 to 3 seconds, the line that makes people stop scrolling.";
constexpr std::string_view kBodyTip =
    "Body: the middle of the video, where you deliver what the hook promised.";
// Order matters. The text before the colon identifies a definition, and only the first row found
// for it is used: "hooks" is tried before "hook", and once it is marked "hook" is skipped. "cuts"
// and "cut" have different tips but share "Cut" in the same way.
constexpr std::array<Definition, 12> kDefs{{
    {"hooks", kHookTip},
    {"hook", kHookTip},
    {"bodies", kBodyTip},
    {"body", kBodyTip},
    {"endings", "Ending (CTA): the last beat, what you ask the viewer to do: follow, comment, "
                "click the link."},
    {"proof", "Proof: a real result, number or demo that shows it works."},
    {"story or emotion beat", "Emotion beat: a story, feeling or personal moment."},
    {"cuts", "Cut: a switch to a new shot. Cuts per 10 seconds = how fast the video changes "
             "picture."},
    {"cut", "Cut: a switch to a new shot."},
    {"top videos", "Top videos: your best 10% by views."},
    {"bottom ones", "Bottom ones: your lowest 10% by views."},
    {"views", "Views: the platform's own view count when we read it."},
}};

// ASCII only: a byte of an accented letter does not count as a word character.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The position of the first occurrence of `word` (letter case aside) in text outside tags that
// stands alone: not after a word character, ">" or "-", not before a word character or "<".
std::size_t first_standalone(std::string_view html, std::string_view word) {
  // Lowering ASCII letters keeps the length, so a position in the copy is the same position in the
  // original.
  std::string lowered = lower(html);
  bool in_tag = false;
  for (std::size_t i = 0; i + word.size() <= html.size(); ++i) {
    char c = html[i];
    if (c == '<') in_tag = true;
    if (in_tag) {
      if (c == '>') in_tag = false;
      continue;
    }
    if (std::string_view(lowered).substr(i, word.size()) != word) continue;
    if (word.find('<') != std::string_view::npos) continue;
    char before = i > 0 ? html[i - 1] : ' ';
    char after = i + word.size() < html.size() ? html[i + word.size()] : ' ';
    // In "re-hook the hook" the first match follows "-", so the result is npos and the later word
    // is not tried.
    bool fits = !is_word_char(before) && before != '>' && before != '-' && !is_word_char(after) &&
                after != '<';
    // Only the first occurrence counts, whether or not it stands alone.
    return fits ? i : std::string_view::npos;
  }
  return std::string_view::npos;
}

// Escaped text with every number in bold, except one directly followed by " seconds".
std::string bold_numbers(const std::string& tip) {
  // Matches forms such as "+1,200", "2.5x" and "10%". The three escaped bytes are the UTF-8 minus
  // sign, accepted beside the plain hyphen.
  static const std::regex number(R"((?:[+\-]|\xE2\x88\x92)?\d[\d,]*(?:\.\d+)?[%x]?)");
  std::string out;
  std::size_t at = 0;
  for (auto it = std::sregex_iterator(tip.begin(), tip.end(), number);
       it != std::sregex_iterator(); ++it) {
    auto pos = static_cast<std::size_t>(it->position());
    auto len = static_cast<std::size_t>(it->length());
    // The pieces are escaped one by one, because escaping the joined result would also escape the
    // added bold tags.
    out += esc(std::string_view(tip).substr(at, pos - at));
    std::string value = it->str();
    // "3 seconds" stays plain while "3 videos" gets a bold 3. At the end of the text pos + len
    // equals its size, which compare accepts as an empty remainder.
    bool seconds = tip.compare(pos + len, 8, " seconds") == 0;
    out += seconds ? esc(value) : "<b>" + esc(value) + "</b>";
    at = pos + len;
  }
  return out + esc(std::string_view(tip).substr(at));
}

// Only the service address is escaped; id and label go in as they are, so callers must pass text
// that is ready for markup.
std::string doc_link(const RollupLinks& links, std::string_view id, std::string_view label) {
  return "<a href=\"" + esc(links.vendor) + "/qvl/public/research/doc/" + std::string(id) +
         "/raw\" target=\"_blank\" rel=\"noopener\">" + std::string(label) + "</a>";
}

// Shows a report inside a frame, or the message when the channel has no reports, lacks this one or
// has an empty one. The report is escaped because the whole document sits in an attribute. The
// sandbox lets its scripts run but, without allow-same-origin, keeps them from reaching the
// surrounding page.
std::string report_frame(const std::map<std::string, std::string>* reports, const char* key,
                         const char* message) {
  if (reports) {
    auto it = reports->find(key);
    if (it != reports->end() && !it->second.empty())
      return "<iframe class=\"rf\" sandbox=\"allow-scripts allow-popups "
             "allow-popups-to-escape-sandbox\" srcdoc=\"" +
             esc(it->second) + "\"></iframe>";
  }
  return std::string("<p class=\"m\">") + message + "</p>";
}

}  // namespace

// Reads a cell leniently: empty, partly numeric or non-finite text counts as 0, so "12abc" and
// "1,200" both give 0. Kind "int" drops the fraction, so "3.9" gives 3; any other kind keeps it.
double num(std::string_view text, std::string_view kind) {
  std::string s = text::trim(text);
  if (s.empty()) return 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return 0;
  return kind == "int" ? std::trunc(v) : v;
}

// From 10 up the decimal is dropped: 12 gives "12x" and 1.5 gives "1.5x". The limit is tested
// before rounding, so 9.96 gives "10.0x".
std::string fx(double ratio) {
  if (ratio >= 10) return std::to_string(whole(ratio)) + "x";
  return fixed(ratio, 1) + "x";
}

// Uses the machine's time zone, so the same moment can show a different day elsewhere. The month
// names are fixed here and do not follow the locale.
std::string as_of_date(std::int64_t seconds) {
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return std::string(months[local.tm_mon]) + " " + std::to_string(local.tm_mday) + ", " +
         std::to_string(local.tm_year + 1900);
}

std::string plain(std::string_view html) {
  std::string s(html);
  // Style and script elements go with their content.
  for (const char* tag : {"style", "script"}) {
    std::string open = std::string("<") + tag, close = std::string("</") + tag;
    for (;;) {
      // Lowered again on each turn because the replacement shifts every later position. Each turn
      // removes one opening tag, so the loop ends.
      std::string lowered = lower(s);
      auto start = lowered.find(open);
      if (start == std::string::npos) break;
      auto stop = lowered.find(close, start);
      // An element that is never closed takes the rest of the text with it.
      auto end = stop == std::string::npos ? s.size() : lowered.find('>', stop);
      end = end == std::string::npos ? s.size() : end + 1;
      s.replace(start, end - start, " ");
    }
  }
  // Tags go before character references are resolved; the other way round, an escaped "&lt;b&gt;"
  // in the text would turn into a tag and be lost.
  return text::collapse_space(formats::resolve_character_references(text::strip_tags(s, " ")));
}

std::string define(std::string_view html) {
  std::string out(html);
  std::set<std::string_view> done;
  for (const auto& def : kDefs) {
    // "Hook: the first 1 to 3 seconds..." gives the key "Hook". The views in the set point into
    // the constant table, so they stay valid.
    std::string_view key = def.tip.substr(0, def.tip.find(':'));
    if (done.count(key)) continue;
    std::size_t at = first_standalone(out, def.word);
    if (at == std::string::npos) continue;
    std::size_t from = at >= 60 ? at - 60 : 0;
    if (out.substr(from, at - from).find("<abbr") != std::string::npos) continue;
    std::string tip = esc(def.tip);
    std::string word = out.substr(at, def.word.size());
    // The original spelling is put back, so "Hooks" keeps its capital. The inserted tip sits
    // inside a tag, which first_standalone skips, so later rounds do not mark words within it.
    out.replace(at, def.word.size(),
                "<abbr class=\"def\" data-tip=\"" + tip + "\" aria-label=\"" + tip +
                    "\" tabindex=\"0\">" + word + "</abbr>");
    done.insert(key);
  }
  return out;
}

// Collects up to three tips from the "works" report and one from "compare", then sets them into a
// fixed list of steps. A missing report reads as empty text and just adds no tips.
std::string next_card(const std::map<std::string, std::string>& reports, const RollupLinks& links) {
  auto page = [&](const char* key) {
    auto it = reports.find(key);
    return it == reports.end() ? std::string() : it->second;
  };
  const std::string works = page("works"), compare = page("compare");
  std::vector<std::string> tips;
  {
    std::string lowered = lower(works);
    // The tips are the items of the list after the heading that ends in "short version". Positions
    // found in the lowered copy are used on the original, which keeps its capitals.
    auto start = lowered.find("short version</h2>");
    if (start != std::string::npos) {
      auto end = lowered.find("</ol>", start);
      if (end == std::string::npos) end = lowered.size();
      std::size_t at = start;
      while (tips.size() < 3) {
        auto li = lowered.find("<li", at);
        if (li == std::string::npos || li >= end) break;
        auto open_end = lowered.find('>', li);
        auto close = lowered.find("</li>", li);
        if (open_end == std::string::npos) break;
        // An item without its own closing tag, or closed only after the list, is cut at the end of
        // the list.
        if (close == std::string::npos || close > end) close = end;
        std::string item = plain(std::string_view(works).substr(open_end + 1, close - open_end - 1));
        if (!item.empty()) tips.push_back(item);
        // The next search starts at this item's end, so the same item is not found twice.
        at = close;
      }
    }
  }
  const std::string works_text = plain(works);
  std::optional<long> top_count;
  std::smatch m;
  static const std::regex top_re(R"(Top 10% = (\d+) videos?)");
  // "Top 10% = 12 videos" gives 12. With no such sentence the count stays unset, which is kept
  // apart from a small number below.
  if (std::regex_search(works_text, m, top_re)) top_count = std::stol(m[1].str());
  std::string video_count;
  static const std::regex count_re(R"((\d[\d,]*) videos)");
  // Takes the first "N videos" in the report and drops the commas: "1,204 videos" gives "1204".
  if (std::regex_search(works_text, m, count_re))
    for (char c : m[1].str())
      if (c != ',') video_count += c;
  const std::string compare_text = plain(compare);
  auto lead = compare_text.find("Biggest change to try:");
  if (lead != std::string::npos) {
    auto stop = compare_text.find('.', lead);
    std::string tip = compare_text.substr(lead, stop == std::string::npos ? std::string::npos
                                                                          : stop + 1 - lead);
    const std::string opening = "Biggest change to try: videos with";
    // "Biggest change to try: videos with captions" becomes "Add captions". The opening has no
    // trailing space, so the one before "captions" is kept.
    if (tip.rfind(opening, 0) == 0) tip = "Add" + tip.substr(opening.size());
    while (!tip.empty() && tip.back() == '.') tip.pop_back();
    // The full stops were stripped just before, so the tip ends in exactly one.
    tips.push_back(tip + ".");
  }
  if (tips.size() > 4) tips.resize(4);

  std::string items;
  for (const auto& tip : tips) {
    // The source shown follows from the wording alone: the rewritten "compare" tip begins with
    // "Add ", so changing that rewrite changes this label too.
    std::string tag = tip.rfind("Add ", 0) == 0 ? "vs 7,271 videos from top creators"
                                                : "from your " + video_count + " videos";
    // plain() has resolved the character references, so the tip may hold "<" or "&" again;
    // bold_numbers escapes it.
    items += "<li>" + bold_numbers(tip) + " <span class=\"tsrc2\">" + esc(tag) + "</span></li>";
  }
  // With 3 top videos the card warns that the tips rest on only 3. With 5 or more, or an unknown
  // count, it gives the general reason.
  std::string why = top_count && *top_count < 5
                        ? "That is one 10 × 5 × 3 batch. Your tips rest on only " +
                              std::to_string(*top_count) +
                              " top videos now, so more videos make them more reliable."
                        : "That is one 10 × 5 × 3 batch, enough to compare every hook, body and "
                          "ending.";
  const std::string creator = esc(links.quoted_creator);
  std::string card = "<section class=\"tut\"><h3>How to make your next videos</h3>";
  card += "<p class=\"tin\">Feeds show each video to people by their interests. " + creator +
          ": “Post content often and judge each piece on its merit, not on likes or follower "
          "counts”<sup>" + doc_link(links, "doc_10a8c0903948", "[1]") + "</sup>.</p>";
  card += "<ol class=\"steps\">";
  card += "<li><b>Learn from your data.</b><ul>" + items +
          "</ul><p class=\"tcite\">Source: your own analyzed videos. See the numbers in <a "
          "href=\"#\" data-go=\"works\">What works and why</a> and every video in <a href=\"#\" "
          "data-go=\"all\">Every video</a>.</p></li>";
  card += "<li><b>Record the parts.</b> Record <mark>10 hooks</mark>, <mark>5 messages</mark> and "
          "<mark>3 endings</mark>.</li>";
  card += "<li><b>Stitch them.</b> 10 × 5 × 3 = <mark>150 unique videos</mark>. Stitch by hand or "
          "with <a href=\"" + esc(links.claude_code) +
          "\" target=\"_blank\" rel=\"noopener\">Claude Code</a>.</li>";
  card += "<li><b>Post consistently.</b> Post <mark>about 10 a day</mark>.</li>";
  card += "<li><b>Measure.</b> Compare which <mark>hooks, bodies and endings get views</mark>. Each "
          "failure teaches you something.</li>";
  card += "<li><b>Make your next batch.</b> Recommended: <mark><b>150</b> more videos</mark>. " + why +
          " <a href=\"" + esc(links.vendor) +
          "/montavo\" target=\"_blank\" rel=\"noopener\" data-mv=\"1\">Use Montavo to create your "
          "next batch →</a></li>";
  card += "</ol>";
  card += "<p class=\"tref\">More on video structure: " +
          doc_link(links, "doc_7594332e50a8", "Creator lessons") + " · " +
          doc_link(links, "doc_241f3d55072b", "Top short videos") + " · " +
          doc_link(links, "doc_a4f9f31bfee9", "Each step of a short video") + " · " +
          doc_link(links, "doc_5a26b4d2cd91", "Viral hooks") + "</p>";
  card += "<p class=\"tsrc\">[1] " + creator +
          ": Value in hooks, bodies and CTAs (Veltrada clipwise, 237 videos).</p></section>";
  // Runs over the finished card rather than over each part, so a term is explained at most once in
  // it.
  return define(card);
}

// Packs the channel's rows as JSON into an attribute of one empty element, together with the date
// they stand for.
std::string overview(const std::string& name, const std::vector<CsvRecord>& rows,
                     const std::string& as_of, const FirstFrames& first_frames) {
  (void)name;
  Json list = Json::array();
  for (const auto& row : rows) {
    std::string url = field(row, "url");
    auto frame = first_frames.find(url);
    // A frame that is missing or is not JPEG data becomes an empty text, so the row itself is
    // still listed.
    std::string picture =
        frame != first_frames.end() && is_jpeg_data(frame->second) ? frame->second : "";
    list.push_back({{"u", url},
                    {"h", hook_line(row)},
                    {"t", field(row, "hook_type")},
                    {"d", field(row, "posted")},
                    {"v", static_cast<long long>(num(field(row, "views"), "int"))},
                    {"l", round_half_even(num(field(row, "length_s"), "real"), 1)},
                    {"c", static_cast<long long>(num(field(row, "cuts"), "int"))},
                    {"p", picture}});
  }
  // Invalid UTF-8 is replaced instead of making dump throw. The JSON is full of quotes, so it has
  // to be escaped before it goes into the attribute.
  std::string data = list.dump(-1, ' ', true, Json::error_handler_t::replace);
  return "<div class=\"ov\" data-asof=\"" + esc(as_of) + "\" data-rows=\"" + esc(data) +
         "\"></div>";
}

std::string build_from(std::vector<RollupChannel> channels, const RollupReports& reports,
                       const FirstFrames& first_frames, const RollupLinks& links) {
  // Newest channel first, with equal times in the order given. The order also decides which
  // channel is open at the start, and the list is taken by value so that sorting leaves the
  // caller's copy alone.
  std::stable_sort(channels.begin(), channels.end(),
                   [](const RollupChannel& a, const RollupChannel& b) { return a.time > b.time; });
  std::string sections, options, table_rows;
  bool first = true;
  for (const auto& channel : channels) {
    double typical = typical_views(channel.rows);
    for (const auto& row : channel.rows) {
      double views = num(field(row, "views"), "int");
      double ratio = typical == 0 ? 0 : views / typical;
      // With a typical 200 views, 300 gives 1.5 and is marked up, 150 gives 0.75 and is marked
      // down, and 200 gets no mark. When the typical count is 0 the ratio is set to 0 to avoid a
      // division by zero, and the row is marked down.
      std::string mark = ratio >= 1.3 ? " up" : ratio < 0.8 ? " dn" : "";
      std::string cuts = field(row, "cuts_per_10s"), length = field(row, "length_s");
      // The numeric cells carry the plain number in data-v beside the formatted text, such as
      // 12500 beside a grouped form. Text that is not a number gets 0 there but is still shown as
      // written.
      table_rows += "<tr><td>" + esc(channel.name) + "</td><td>" +
                    link(field(row, "url"), esc(hook_line(row))) + "</td><td data-v=\"" +
                    std::to_string(static_cast<long long>(views)) + "\">" +
                    thousands(static_cast<long long>(views)) + "</td><td data-v=\"" +
                    fixed(ratio, 3) + "\"><span class=\"x" + mark + "\">" + fx(ratio) +
                    "</span></td><td>" + esc(field(row, "hook_type")) + "</td><td data-v=\"" +
                    fixed(num(cuts, "real"), 2) + "\">" + esc(cuts) + "</td><td data-v=\"" +
                    fixed(num(length, "real"), 1) + "\">" + esc(length) + "s</td><td>" +
                    esc(field(row, "posted")) + "</td></tr>";
    }
    auto found = reports.find(channel.name);
    const std::map<std::string, std::string>* own = found == reports.end() ? nullptr : &found->second;
    // next_card takes a reference, so a channel without reports is given this empty map, while
    // report_frame accepts the null pointer.
    static const std::map<std::string, std::string> none;
    // Only the first section starts visible, and within each section only the overview pane.
    sections += "<section class=\"chan\" data-ch=\"" + esc(channel.name) + "\"" +
                (first ? "" : " hidden") + "><div class=\"pane\" data-p=\"overview\">" +
                next_card(own ? *own : none, links) +
                overview(channel.name, channel.rows, as_of_date(channel.time), first_frames) +
                "</div><div class=\"pane\" data-p=\"works\" hidden>" +
                report_frame(own, "works", "This report is made when a channel has 6+ videos with views.");
    for (auto [key, title] : {std::pair{"value", "Value in hooks, bodies and CTAs"},
                              std::pair{"frames", "Frames and structure, feature by feature"},
                              std::pair{"compare", "Compared with other creators"}})
      sections += std::string("<details class=\"more\"><summary>") + title + "</summary>" +
                  report_frame(own, key, "Not made for this channel yet.") + "</details>";
    sections += "</div></section>\n";
    // Options are added in the same order as the sections, so the entry a browser preselects is
    // the channel that starts visible.
    options += "<option value=\"" + esc(channel.name) + "\">" + esc(channel.name) + " (" +
               std::to_string(channel.rows.size()) + " videos)</option>";
    first = false;
  }
  std::string page = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                     "<title>My video analyses - roll-up</title><style>";
  page += rollup_style();
  page += "</style></head><body><main>\n<h1>My video analyses</h1>\n";
  page += "<div id=\"chw\" class=\"top\"><span class=\"m\">Channel</span><select id=\"ch\">" +
          options + "</select></div>\n";
  page += "<div id=\"tabs\" class=\"tabs\"><button data-t=\"overview\" class=\"on\">Next "
          "video</button><button data-t=\"works\">What works and why</button><button "
          "data-t=\"all\">Every video</button></div>\n";
  page += sections;
  // One table holds the rows of all channels, so it is added once, after the loop, under its own
  // key "__all".
  page += "<section class=\"chan\" data-ch=\"__all\" hidden><div class=\"wrap\" "
          "style=\"max-height:none\"><table class=\"st\"><thead><tr><th>Channel</th><th>Hook</th>"
          "<th>Views</th><th title=\"Views divided by a typical video on that channel\">vs "
          "typical</th><th>Hook type</th><th>Cuts / 10 s</th><th>Length</th><th>Posted</th></tr>"
          "</thead><tbody>" +
          table_rows + "</tbody></table></div></section>\n";
  // Placed after all the sections, so the elements already exist when the script runs.
  page += "</main>\n<script>" + rollup_script(links.vendor, links.promo_video) + "</script>\n";
  page += "</body></html>\n";
  return page;
}

}  // namespace vt::channel
