/*
 * Turns the analysis's JSON results into posts ready for an overview, most viewed first. Each
 * result's beats are checked and put in time order, then split into hook, body and call to action.
 * Once the posts are gathered, their usual view count is worked out and each gets its views as a
 * multiple of it. Results without positive views or usable beats are left out, so they do not
 * affect that usual count either.
 */
#include "channel/overview_posts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "channel/json_fields.hpp"
#include "channel/report_format.hpp"
#include "channel/report_numbers.hpp"
#include "common/text.hpp"

namespace vt::channel {
namespace {

// Takes a number, or a text that is a number to its last character: "1200" passes, "12k" does not.
// `out` may be changed even when the answer is false, so use it only on true.
bool real_of(const Json& value, double& out) {
  if (value.is_number()) {
    out = value.get<double>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // The empty text needs its own test, since for it the end of parsing equals the end of the
    // text.
    if (s.empty() || end != s.c_str() + s.size()) return false;
  } else {
    return false;
  }
  return std::isfinite(out);
}

// Missing or unreadable views become 0, which make_posts then drops; a fraction is cut off.
long long views_of(const Json& result) {
  auto it = result.find("views");
  if (it == result.end()) return 0;
  double v = 0;
  if (!real_of(*it, v)) return 0;
  return static_cast<long long>(v);
}

std::string join_texts(const std::vector<const OverviewBeat*>& beats) {
  std::string out;
  for (const auto* beat : beats) {
    if (!out.empty()) out += ' ';
    out += beat->text;
  }
  return text::trim(out);
}

// Checks for eight digits, not for a real date: "20240309" becomes "2024-03-09", and other forms
// give "".
std::string posted_of(const Json& result) {
  std::string date = text_field(result, "upload_date");
  if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    return {};
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

}  // namespace

// Skips a beat without a type or a readable time, as the split in make_posts needs both.
std::vector<OverviewBeat> typed_beats(const Json& result) {
  std::vector<OverviewBeat> beats;
  auto it = result.find("beats");
  if (it == result.end() || !it->is_array()) return beats;
  for (const Json& item : *it) {
    if (!item.is_object()) continue;
    OverviewBeat beat;
    beat.type = text_field(item, "type");
    if (beat.type.empty()) continue;
    auto t = item.find("t");
    if (t == item.end() || !real_of(*t, beat.t)) continue;
    beat.what = text_field(item, "what");
    beat.text = text_field(item, "text");
    beats.push_back(std::move(beat));
  }
  // Stable, so that beats with the same time keep their order in the record.
  std::stable_sort(beats.begin(), beats.end(),
                   [](const OverviewBeat& a, const OverviewBeat& b) { return a.t < b.t; });
  return beats;
}

// Lets yes/no measures be handled as numbers, true as 1 and false as 0. A null or a text, such as
// the "" of an unread word count, gives false.
bool frame_number(const Json& frames, const char* key, double& out) {
  if (!frames.is_object()) return false;
  auto it = frames.find(key);
  if (it == frames.end()) return false;
  if (it->is_boolean()) {
    out = it->get<bool>() ? 1 : 0;
    return true;
  }
  if (!it->is_number()) return false;
  out = it->get<double>();
  return std::isfinite(out);
}

// Example: beats at 0, 2.5, 3 and 20 s, the last an ask, give a hook of the first two, a body of
// the third and the last as call to action. A single beat at 5 s becomes the hook and leaves the
// rest empty. The hook and body lists point into `beats`, which must stay unchanged until the
// texts are joined.
std::vector<Post> make_posts(const Json& results) {
  std::vector<Post> posts;
  if (!results.is_array()) return posts;
  for (const Json& result : results) {
    if (!result.is_object()) continue;
    long long views = views_of(result);
    auto beats = typed_beats(result);
    // Guarantees a first beat for the hook below and a positive view count for the ratio.
    if (views <= 0 || beats.empty()) continue;
    Post post;
    post.url = text_field(result, "url");
    post.title = text_field(result, "title");
    post.views = views;
    post.posted = posted_of(result);
    // Hook: the beats before 3 s, or the first beat alone. Call to action: the last beat, when
    // it is an ask and not the only beat. Body: every other beat.
    std::vector<const OverviewBeat*> hook;
    std::vector<std::size_t> hook_at;
    for (std::size_t i = 0; i < beats.size(); ++i)
      if (beats[i].t < 3.0) {
        hook.push_back(&beats[i]);
        hook_at.push_back(i);
      }
    if (hook.empty()) {
      hook.push_back(&beats[0]);
      hook_at.push_back(0);
    }
    bool has_cta = beats.size() > 1 && beats.back().type == "ask";
    std::vector<const OverviewBeat*> body;
    for (std::size_t i = 0; i < beats.size(); ++i) {
      bool in_hook = std::find(hook_at.begin(), hook_at.end(), i) != hook_at.end();
      bool is_cta = has_cta && i + 1 == beats.size();
      if (!in_hook && !is_cta) body.push_back(&beats[i]);
    }
    post.hook = join_texts(hook);
    post.hook_type = hook.front()->type;
    post.body = join_texts(body);
    for (const auto* beat : body) post.body_types.push_back(beat->type);
    if (has_cta) {
      post.cta = text::trim(beats.back().text);
      post.cta_type = beats.back().type;
    }
    auto frames = result.find("frames");
    if (frames != result.end() && frames->is_object()) post.frames = *frames;
    post.source = text_field(result, "text_source");
    if (post.source.empty()) post.source = "speech";
    posts.push_back(std::move(post));
  }
  // Posts with equal views keep the order of the results.
  std::stable_sort(posts.begin(), posts.end(),
                   [](const Post& a, const Post& b) { return a.views > b.views; });
  // Needs the complete list, hence the second pass: views of 300, 200 and 100 have a median of 200
  // and give 1.5, 1 and 0.5.
  double usual = usual_views(posts);
  for (auto& post : posts) post.x = static_cast<double>(post.views) / usual;
  return posts;
}

double usual_views(const std::vector<Post>& posts) {
  std::vector<double> views;
  for (const auto& post : posts) views.push_back(static_cast<double>(post.views));
  double m = median(views);
  // Never returns 0, so callers can divide by it.
  return m == 0 ? 1 : m;
}

}  // namespace vt::channel
