#pragma once
// The posts of the "what works" page and of the all-videos table: one per video result that
// has views and at least one typed beat, with its hook, body and call to action, its frame
// measures and its views against the channel's usual.
#include <string>
#include <vector>

#include "common/json.hpp"

namespace vt::channel {

struct OverviewBeat {
  double t = 0;
  std::string type, what, text;
};

struct Post {
  std::string url, title;
  long long views = 0;
  std::string posted;  // YYYY-MM-DD, or empty
  std::string hook, hook_type, body;
  std::vector<std::string> body_types;
  std::string cta, cta_type;
  Json frames = Json::object();  // the frame-measure record, empty when there is none
  std::string source;            // "speech" unless the result says otherwise
  double x = 1;                  // views ÷ the channel's usual views
};

// The typed beats of a result, with `t` as a real, in time order (equal times keep their
// order). Beats whose time is not a finite number are left out.
std::vector<OverviewBeat> typed_beats(const Json& result);

// The posts of the results, most viewed first (equal views keep their order).
std::vector<Post> make_posts(const Json& results);

// The channel's usual views: the median views of the posts, 1 when that is 0.
double usual_views(const std::vector<Post>& posts);

// A frame measure as a real: numbers as they are, true and false as 1 and 0; nothing for a
// missing, null or text value.
bool frame_number(const Json& frames, const char* key, double& out);

}  // namespace vt::channel
