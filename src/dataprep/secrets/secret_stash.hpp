#pragma once
// Moving secrets out of settings before they are saved: every password, token, key and
// credential header goes to the secret store and the settings keep a reference in its place.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

// The settings keys whose values are secrets: password, token, client_secret, value_enc,
// api_key, secret (and `value` inside an `auth` object).
const std::vector<std::string>& secret_keys();
// Authorization, X-API-Key, Api-Key, ApiKey, X-Auth-Token and Cookie, in any letter case.
bool is_credential_header(std::string_view key);
// A header whose name says it carries a credential: the usual ones, and any name that holds
// token, key, auth or cookie. Its value is kept as a secret and never shown.
bool is_secret_header_name(std::string_view name);
// A query parameter whose name says it carries a key or token (api_key, access_token, key,
// token, secret, password, auth, sig, signature).
bool is_secret_param_name(std::string_view name);

// One part of a secret name: letters and digits as they are, every other byte as "-" and two
// hexadecimal digits, so that "_" only ever separates parts and no two ids or keys share a
// name.
std::string secret_name_part(std::string_view text);
// "flow_<flow id>_<step id>" and "conn_<connection id>".
std::string flow_secret_prefix(std::string_view flow_id, std::string_view step_id);
std::string connection_secret_prefix(std::string_view connection_id);
// The names a connection's top-level secrets are stored under (one per secret key, and the
// URL password).
std::vector<std::string> connection_secret_names(std::string_view connection_id);

// Stores every secret of `settings` (objects at any depth; lists are left as they are) under
// prefix + "_" + the enclosing keys + "_" + key, or prefix + "_urlpw" for the password of a
// `url` or `connection_string`, and puts references in their place. Values that already are
// references stay. Throws what set_secret throws.
void stash_secrets(Json& settings, const std::string& prefix);

// The password of a URL's authority ("scheme://user:password@host..."), as the span of text it
// takes; nothing when the URL has none.
struct UrlPassword {
  std::size_t start = 0;
  std::size_t length = 0;
};
std::optional<UrlPassword> find_url_password(std::string_view url);

}  // namespace vt::dataprep
