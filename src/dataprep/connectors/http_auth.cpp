/*
 * Puts a web step's credentials on its request. apply_auth picks one branch by the kind in the
 * `auth` settings and adds a header or, for an API key, possibly a query parameter. The OAuth2
 * kinds first call oauth2_token, which posts the client's id and secret to the token URL, and then
 * use the token it returns as a bearer header. Secrets are entered in the shared Context before
 * the header or parameter that carries them is built.
 */
#include "dataprep/connectors/http_auth.hpp"

#include <stdexcept>

#include "common/crypto.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::web {
namespace {

// An absent setting reads as "", so callers need one test for both missing and blank.
std::string text_of(const Json& auth, std::initializer_list<const char*> keys) {
  const Json* found = first_present(auth, keys);
  return found ? text_form(*found) : std::string();
}

// The value with its prefix and a space in front, when a prefix is set.
std::string prefixed(const Json& auth, const std::string& value) {
  const std::string prefix = text_of(auth, {"prefix"});
  return prefix.empty() ? value : prefix + " " + value;
}

// Returns the access token as text. A status of 400 or more and a reply without a token throw
// StepError; a reply that is not JSON throws runtime_error.
std::string oauth2_token(const Json& auth, Context& context, double timeout_s) {
  const std::string token_url = text_of(auth, {"token_url"});
  if (vt::text::trim(token_url).empty()) throw StepError("OAuth2 needs the token URL.");
  Params form;
  const std::string grant = text_of(auth, {"grant_type"});
  form.emplace_back("grant_type", grant.empty() ? "client_credentials" : grant);
  for (const char* key : {"scope", "audience"}) {
    const std::string value = text_of(auth, {key});
    if (!value.empty()) form.emplace_back(key, value);
  }
  const std::string id = text_of(auth, {"client_id"});
  const std::string secret = text_of(auth, {"client_secret"});
  // Noted before the request goes out, so the context already holds the secret if sending throws.
  if (!secret.empty()) context.secrets.push_back(secret);
  http::SessionRequest request;
  request.method = "POST";
  request.url = vt::text::trim(token_url);
  request.timeout_s = timeout_s;
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  // The id and secret travel in one place only: in a Basic header when client_auth says so,
  // otherwise as form fields.
  if (vt::text::ascii_lower(text_of(auth, {"client_auth"})) == "basic") {
    request.headers.emplace_back("Authorization", basic_header(id, secret));
  } else {
    form.emplace_back("client_id", id);
    form.emplace_back("client_secret", secret);
  }
  // Encoded only now, because the branch above may still add fields to the form.
  request.body = encode_params(form);
  // The token site is not the step's site: the session's cookies stay out of it.
  request.with_session = false;
  const http::Response response = http::send_in_session(context.session, request);
  // Checked before parsing, so an error page in HTML is reported by its status and not as bad
  // JSON.
  if (response.status >= 400)
    throw StepError("The token request failed (" + std::to_string(response.status) +
                    "). Check the client id and secret.");
  const auto reply = json_io::parse(response.body);
  if (!reply) throw std::runtime_error("the token response is not JSON");
  if (!reply->is_object() || !reply->contains("access_token") || is_nothing((*reply)["access_token"]))
    throw StepError("The token response had no access_token.");
  return text_form((*reply)["access_token"]);
}

}  // namespace

std::string basic_header(const std::string& user, const std::string& password) {
  // User "a" with password "b" gives "Basic YTpi". The receiver splits at the first colon, so a
  // password may contain one but a user name may not.
  return "Basic " + crypto::base64(user + ":" + password);
}

void apply_auth(const Json& settings, http::Headers& headers, Params& params, Context& context, double timeout_s) {
  // Settings without an `auth` object read as an empty one, whose kind is "", so nothing is added.
  const Json auth = settings.is_object() && settings.contains("auth") && settings["auth"].is_object()
                        ? settings["auth"]
                        : Json::object();
  const std::string kind = vt::text::ascii_lower(vt::text::trim(text_of(auth, {"kind", "type"})));
  // Setting and noting a header happen together here, so no branch can send a credential header
  // the context does not know of.
  auto add_header = [&](const std::string& name, const std::string& value) {
    set_header(headers, name, value);
    context.add_credential_header(name, value);
  };
  if (kind.empty() || kind == "none") return;
  if (kind == "bearer") {
    const std::string token = text_of(auth, {"token"});
    if (token.empty()) throw StepError("Paste the bearer token.");
    // For this kind the prefix replaces the word "Bearer": prefix "Token" and token "abc" give
    // "Token abc". In `prefixed` a missing prefix adds nothing.
    const std::string prefix = text_of(auth, {"prefix"});
    context.secrets.push_back(token);
    add_header("Authorization", (prefix.empty() ? "Bearer" : prefix) + " " + token);
  } else if (kind == "basic") {
    const std::string password = text_of(auth, {"password"});
    if (!password.empty()) context.secrets.push_back(password);
    add_header("Authorization", basic_header(text_of(auth, {"username"}), password));
  } else if (kind == "api_key" || kind == "apikey" || kind == "key") {
    std::string name = text_of(auth, {"key_name"});
    // Each fallback tests the text, so a key_name that is present but blank also moves on to
    // `header` and then to the default name.
    if (name.empty()) name = text_of(auth, {"header"});
    if (name.empty()) name = "X-API-Key";
    std::string token = text_of(auth, {"token"});
    if (token.empty()) token = text_of(auth, {"value"});
    context.secrets.push_back(token);
    // In the query the key is sent bare; the prefix is applied only when it goes into a header.
    if (vt::text::ascii_lower(text_of(auth, {"key_in"})) == "query") {
      set_param(params, name, token);
      context.query_key = name;
      context.query_value = token;
    } else {
      add_header(name, prefixed(auth, token));
    }
  } else if (kind == "header") {
    std::string name = text_of(auth, {"header"});
    if (name.empty()) name = "Authorization";
    std::string value = text_of(auth, {"value"});
    if (value.empty()) value = text_of(auth, {"token"});
    context.secrets.push_back(value);
    add_header(name, prefixed(auth, value));
  } else if (kind == "oauth2" || kind == "oauth2_client" || kind == "oauth2_client_credentials") {
    const std::string token = oauth2_token(auth, context, timeout_s);
    // The fetched token is a secret in its own right, besides the client secret that oauth2_token
    // noted.
    context.secrets.push_back(token);
    add_header("Authorization", "Bearer " + token);
  } else {
    throw StepError("Unknown auth kind '" + kind + "'.");
  }
}

}  // namespace vt::dataprep::web
