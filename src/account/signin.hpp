#pragma once
// Linking the program to the user's vendor account: the sign-in started in the default
// browser, the callback that trades the one-time code for the account key, and sign-out.
#include <string>
#include <string_view>

#include "http/http_types.hpp"

namespace vt::server::signin {

inline constexpr double kStateLifetime = 900;  // seconds a pending sign-in can be finished

enum class NoteScript { none, back_after_1500_ms, close_after_1200_ms };

// The small HTML page the browser shows on the way: the logo, the heading "✓ You’re signed in"
// when `success`, the text (every "<" written as "&lt;"), then at most one script.
std::string note_page(std::string_view text, bool success, NoteScript script);

// Records a new pending sign-in made at `now`, replacing any earlier one, and returns its state
// (32 URL-safe Base64 characters from 24 random bytes). Safe from any thread.
std::string start_pending(double now);

// Uses up the pending sign-in when `given` equals its state (compared in constant time; text
// outside ASCII never matches) and it is no more than 900 seconds old at `now`. A refused
// state leaves the pending sign-in as it was.
bool take_pending(std::string_view given, double now);

// The address the vendor web service sends the browser back to.
std::string callback_address();
// The vendor's sign-in page for a state, with the callback address.
std::string start_address(const std::string& state);

// The callback's work at `now`: checks the state, trades the code for the account key, stores
// it and answers the page to show. Throws http::NetworkError when the vendor web service
// cannot be reached (the state is used up by then).
Answer finish_sign_in(const std::string& state, const std::string& code, double now);

// GET /qvl/local/link-start: a new sign-in, opened in the default browser.
Result get_link_start(Request& request, Responder& out);
// GET /qvl/local/link-callback?state=&code=: where the browser returns after signing in.
Result get_link_callback(Request& request, Responder& out);
// GET /qvl/auth/logout and /qvl/google/logout: sign-out, then back to the workspace page.
Result get_logout(Request& request, Responder& out);
// POST /qvl/local/link-signout: sign-out from the page; answers the AI settings with "ok".
Result post_link_signout(Request& request, Responder& out);

}  // namespace vt::server::signin
