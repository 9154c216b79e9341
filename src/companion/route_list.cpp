#include "companion/route_list.hpp"

#include "companion/pass_through.hpp"
#include "companion/video_publish.hpp"

namespace vt::companion {

std::vector<server::Route> route_list() {
  using server::Access;
  using server::Match;
  constexpr auto exact = Match::exact;
  constexpr auto prefix = Match::prefix;
  constexpr auto open = Access::open;
  constexpr auto origin = Access::origin;
  // Requests that change anything need an Origin, checked before their body is read; the
  // bodies are passed on in pieces, never read whole.
  constexpr bool streams = true;
  return {
      {"GET", exact, "/qvl/montavo", open, pass_through},
      {"GET", prefix, "/qvl/montavo/", open, pass_through},
      {"POST", prefix, "/qvl/montavo/", origin, pass_through, streams},
      {"PUT", prefix, "/qvl/montavo/", origin, pass_through, streams},
      {"DELETE", prefix, "/qvl/montavo/", origin, pass_through, streams},
      {"POST", exact, "/qvl/local/mv-publish", origin, post_mv_publish},
      {"POST", exact, "/qvl/local/ig-waitlist", origin, post_ig_waitlist},
  };
}

}  // namespace vt::companion
