/*
 * Maps exact paths to the handlers in research_routes for the dispatcher; the GET entries are open
 * to everyone, while the POST that saves documents asks for token access.
 */
#include "research/route_list.hpp"

#include "research/research_routes.hpp"

namespace vt::server::research {

std::vector<Route> route_list() {
  constexpr auto exact = Match::exact;
  constexpr auto open = Access::open;
  return {
      {"GET", exact, "/research", open, research_routes::get_research_page},
      {"GET", exact, "/qvl/public/research", open, research_routes::get_public_research},
      {"GET", exact, "/qvl/local/feed", open, research_routes::get_feed},
      {"POST", exact, "/qvl/local/feed/save", Access::token, research_routes::post_feed_save},
  };
}

}  // namespace vt::server::research
