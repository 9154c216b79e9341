/*
 * Gives the server the reviews endpoints: reading the pipelines is open, while saving one,
 * starting a run and posting the Google key each need the token.
 */
#include "reviews/route_list.hpp"

#include "reviews/reviews_routes.hpp"

namespace vt::reviews {

std::vector<server::Route> route_list() {
  using server::Access;
  using server::Match;
  return {
      {"GET", Match::exact, "/qvl/local/pipelines", Access::open, get_pipelines},
      {"POST", Match::exact, "/qvl/local/pipelines/save", Access::token, post_save},
      {"POST", Match::exact, "/qvl/local/pipelines/run", Access::token, post_run},
      {"POST", Match::exact, "/qvl/local/google-key", Access::token, post_google_key},
  };
}

}  // namespace vt::reviews
