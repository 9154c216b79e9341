/*
 * Builds the table that ties a method and an exact path to a handler and an access level. Both
 * POST entries ask for token access. The GET entries are open, and of those get_link_start and
 * get_logout check for cross-site requests themselves.
 */
#include "account/route_list.hpp"

#include "account/account.hpp"
#include "account/ai_settings.hpp"
#include "account/signin.hpp"

namespace vt::server::account_routes {

std::vector<Route> route_list() {
  constexpr auto exact = Match::exact;
  constexpr auto open = Access::open;
  constexpr auto token = Access::token;
  // The two logout paths share one handler, so a change to get_logout affects both.
  return {
      {"GET", exact, "/qvl/auth/status", open, account::get_auth_status},
      {"GET", exact, "/qvl/mypages/me", open, account::get_me},
      {"GET", exact, "/qvl/local/avatar", open, account::get_avatar},
      {"GET", exact, "/qvl/local/link-start", open, signin::get_link_start},
      // The callback is a navigation from the vendor's page; its pending state protects it.
      {"GET", exact, "/qvl/local/link-callback", open, signin::get_link_callback},
      {"GET", exact, "/qvl/auth/logout", open, signin::get_logout},
      {"GET", exact, "/qvl/google/logout", open, signin::get_logout},
      {"GET", exact, "/qvl/local/ai", open, ai_settings::get_ai},
      {"POST", exact, "/qvl/local/link-signout", token, signin::post_link_signout},
      {"POST", exact, "/qvl/local/ai", token, ai_settings::post_ai},
  };
}

}  // namespace vt::server::account_routes
