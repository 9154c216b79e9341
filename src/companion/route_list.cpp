#include "companion/route_list.hpp"

#include "companion/video_publish.hpp"

namespace vt::companion {

std::vector<server::Route> route_list(SignedInKey signed_in_key) {
  using server::Access;
  using server::Match;
  constexpr auto exact = Match::exact;
  constexpr auto prefix = Match::prefix;
  constexpr auto open = Access::open;
  constexpr auto origin = Access::origin;
  // Requests that change anything need an Origin, checked before their body is read; the
  // bodies are passed on in pieces, never read whole.
  constexpr bool streams = true;
  const server::Handler passed = [signed_in_key](server::Request& request,
                                                 server::Responder& out) {
    return pass_through(request, out, signed_in_key);
  };
  return {
      {"GET", exact, "/qvl/montavo", open, passed},
      {"GET", prefix, "/qvl/montavo/", open, passed},
      {"POST", prefix, "/qvl/montavo/", origin, passed, streams},
      {"PUT", prefix, "/qvl/montavo/", origin, passed, streams},
      {"DELETE", prefix, "/qvl/montavo/", origin, passed, streams},
      {"POST", exact, "/qvl/local/mv-publish", origin, post_mv_publish},
      {"POST", exact, "/qvl/local/ig-waitlist", origin, post_ig_waitlist},
  };
}

}  // namespace vt::companion
