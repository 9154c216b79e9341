/*
 * Runs the browser sign-in and the sign-out. get_link_start records a random state and opens the
 * vendor's page with it; the browser returns to get_link_callback, where finish_sign_in uses up
 * the state, trades the code for the account key and stores the key in the secrets. Both sign-out
 * handlers erase the key first and tell the vendor afterwards. The pending state lives only in
 * memory, in one object behind a mutex, so a restart of the program forgets a sign-in under way.
 */
#include "account/signin.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "account/account.hpp"
#include "account/ai_settings.hpp"
#include "account/vendor_client.hpp"
#include "common/browser.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"
#include "http/guard.hpp"
#include "http/response.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace vt::server::signin {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// The escapes are UTF-8 bytes. A hex escape takes in every hex digit after it, so text beginning
// with a digit or a to f directly behind one would need a split literal.
constexpr const char* kSignedInHeading = "\xE2\x9C\x93 You\xE2\x80\x99re signed in";
constexpr const char* kExpiredText =
    "That sign-in link expired. Open Veltrada and click Continue with Google again.";
constexpr const char* kExchangeFailedText = "Couldn't finish signing in. Try again from Veltrada.";

constexpr const char* kLogoSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 44 44'>"
    "<rect width='44' height='44' rx='10' fill='#1f4fd6'/>"
    "<path d='M12 13l10 19 10-19' fill='none' stroke='#fff' stroke-width='4' "
    "stroke-linecap='round' stroke-linejoin='round'/></svg>";

// Leaves the card, the body and the document open; note_page closes them after adding its content.
constexpr const char* kPageHead =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Veltrada</title><style>"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#f1f5f9;color:#334155;font:15px/1.5 system-ui,-apple-system,'Segoe UI',"
    "sans-serif}"
    ".card{background:#fff;border-radius:14px;box-shadow:0 4px 24px rgba(15,23,42,.08);"
    "padding:28px 32px;margin:16px;max-width:380px;text-align:center}"
    ".card img{width:44px;height:44px}"
    "h1{font-size:20px;font-weight:700;margin:12px 0 0;color:#0f172a}"
    "p{margin:12px 0 0}"
    "</style></head><body><div class=\"card\">";

// The one pending sign-in of the program; a new start replaces it, whatever window made it.
struct PendingSignIn {
  std::mutex mutex;
  // Empty before the first start and after a finished sign-in, which is what makes a state work
  // only once.
  std::optional<std::string> state;
  double made_at = 0;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
PendingSignIn& pending() {
  static PendingSignIn p;
  return p;
}

// Only "<" is replaced, so "a<b" becomes "a&lt;b". Quotes pass unchanged: the result belongs
// between tags, not in an attribute value.
std::string escape_lt(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

// Removes the account key under the secrets lock and returns it ("" when there was none).
std::string remove_account_key() {
  std::string removed;
  // Reading and erasing in one update ensures that the key returned is the one erased, even when a
  // sign-in stores another at about the same time.
  update_secrets([&](Json& secrets) {
    removed = secret_value(secrets, kAccountKey);
    secrets.erase(kAccountKey);
  });
  return text::trim(removed);
}

// Tells the vendor web service that a key is no longer used; it is gone here either way.
void tell_signed_out(const std::string& key) {
  if (key.empty()) return;
  try {
    // An HTTP error status does not throw and is ignored just like a caught failure. The 10 is the
    // timeout in seconds, which the sign-out request may have to wait out.
    vendor::remote_json("/qvl/public/desktop/signout", Json{{"key", key}}, 10);
  } catch (const std::exception&) {
  }
}

}  // namespace

std::string note_page(std::string_view text, bool success, NoteScript script) {
  std::string page = kPageHead;
  // The logo is embedded as a data URI, so the page needs no second request for it.
  page += "<img src=\"data:image/svg+xml;base64," + crypto::base64(kLogoSvg) +
          "\" alt=\"Veltrada\" width=\"44\" height=\"44\">";
  if (success) page += std::string("<h1>") + kSignedInHeading + "</h1>";
  page += "<p>" + escape_lt(text) + "</p></div>";
  // Browsers may refuse window.close() for a tab that no script opened, which is why the success
  // text also tells the user to close it.
  if (script == NoteScript::back_after_1500_ms)
    page += "<script>setTimeout(function(){history.back()},1500)</script>";
  else if (script == NoteScript::close_after_1200_ms)
    page += "<script>setTimeout(function(){window.close()},1200)</script>";
  page += "</body></html>";
  return page;
}

std::string start_pending(double now) {
  std::string state = crypto::base64url(crypto::random_bytes(24));
  // The state and its time change under one lock, so take_pending never pairs a new state with an
  // old time.
  std::lock_guard lock(pending().mutex);
  pending().state = state;
  pending().made_at = now;
  return state;
}

bool take_pending(std::string_view given, double now) {
  std::lock_guard lock(pending().mutex);
  auto& p = pending();
  if (!p.state || !text::is_ascii(given)) return false;
  if (!crypto::constant_time_equals(*p.state, given)) return false;
  // With a lifetime of 900, an age of exactly 900 passes and 900.5 does not. The expired state
  // stays stored until the next start replaces it.
  if (now - p.made_at > kStateLifetime) return false;
  // Clearing under the same lock as the comparison lets only one of two simultaneous callbacks
  // with the same state succeed.
  p.state.reset();
  return true;
}

std::string callback_address() {
  // The path must stay equal to the link-callback entry in route_list, or the returning browser
  // finds no handler.
  return "http://localhost:" + std::to_string(env().port) + "/qvl/local/link-callback";
}

std::string start_address(const std::string& state) {
  return env().remote + "/qvl/public/desktop/start?state=" + url::percent_encode(state, "") +
         "&cb=" + url::percent_encode(callback_address(), "");
}

Answer finish_sign_in(const std::string& state, const std::string& code, double now) {
  // Checked before anything is sent, so a callback with a wrong state causes no vendor request.
  // The state is spent from here on: a failed exchange needs a new start.
  if (!take_pending(state, now))
    return Answer::raw(400, note_page(kExpiredText, false, NoteScript::none), kHtml);

  const auto answer = vendor::remote_json("/qvl/public/desktop/exchange", Json{{"code", code}}, 15);
  std::string key;
  // The type checks come before get_ref, which throws when the value is not a string. A bad
  // status, a missing key and a blank key all leave `key` empty and end in the same failure page.
  if (answer.status == 200 && answer.body.is_object() && answer.body.contains("key") &&
      answer.body["key"].is_string())
    key = text::trim(answer.body["key"].get_ref<const std::string&>());
  if (key.empty())
    return Answer::raw(400, note_page(kExchangeFailedText, false, NoteScript::none), kHtml);

  update_secrets([&](Json& secrets) { secrets[kAccountKey] = key; });
  // Asked for after the key is stored, since the page text takes its email from this status.
  // Without an email the text simply starts at "Go back".
  const Json status = account::account_status(true);
  const std::string email = status.value("email", "");
  std::string text = email.empty() ? "" : "as " + email + ". ";
  text += "Go back to Veltrada. You can close this tab.";
  return Answer::raw(200, note_page(text, true, NoteScript::close_after_1200_ms), kHtml);
}

Result get_link_start(Request& request, Responder&) {
  // Must come before start_pending, so that a refused request cannot replace a sign-in already
  // under way.
  if (auto refused = cross_site_refusal(request)) return refused;
  const std::string state = start_pending(wall_clock::now_seconds());
  try {
    browser::open_url(start_address(state));
  } catch (const std::exception& e) {
    log::line("account", std::string("could not start the browser: ") + e.what());
  }
  return Answer::raw(200,
                     note_page("Continue in your browser to sign in. Taking you back\xE2\x80\xA6",
                               false, NoteScript::back_after_1500_ms),
                     kHtml);
}

Result get_link_callback(Request& request, Responder&) {
  // A missing parameter becomes "". An empty state never matches the 32-character one and gives
  // the expired page.
  return finish_sign_in(url::query_value(request.query, "state").value_or(""),
                        url::query_value(request.query, "code").value_or(""),
                        wall_clock::now_seconds());
}

Result get_logout(Request& request, Responder& out) {
  if (auto refused = cross_site_refusal(request)) return refused;
  // The key is kept in a local because the vendor is told only after it has left the secrets.
  const std::string removed = remove_account_key();
  account::account_status(true);
  tell_signed_out(removed);
  // Back to the workspace page, which carries its own write token: none goes in an address.
  out.begin(303, {{"Location", "/"}, {"Content-Length", "0"}, {"Cache-Control", "no-store"}});
  // The answer was already begun on `out`, so there is no Answer to hand back.
  return std::nullopt;
}

Result post_link_signout(Request&, Responder&) {
  // The key leaves the secrets first; the vendor is told afterwards, outside the secrets lock.
  tell_signed_out(remove_account_key());
  account::account_status(true);
  Json record = ai_settings::ai_settings();
  record["ok"] = true;
  return Answer::of(200, record);
}

}  // namespace vt::server::signin
