#include "dataprep/secrets/secret_stash.hpp"

#include <array>

#include "common/text.hpp"
#include "common/url.hpp"
#include "dataprep/secrets/secrets.hpp"

namespace vt::dataprep {

namespace {

constexpr std::array<std::string_view, 6> kCredentialHeaders = {"authorization", "x-api-key",    "api-key",
                                                                "apikey",        "x-auth-token", "cookie"};

bool is_reference(const std::string& text) { return text.rfind("secret:", 0) == 0; }

// Inside a step's `headers` and `query`, what the names say.
bool is_secret_in(const std::string& enclosing, const std::string& key) {
  if (enclosing == "headers") return is_secret_header_name(key);
  if (enclosing == "query" || enclosing == "params") return is_secret_param_name(key);
  return false;
}

}  // namespace

bool is_secret_header_name(std::string_view name) {
  if (is_credential_header(name)) return true;
  const std::string lower = text::ascii_lower(name);
  for (const char* part : {"token", "key", "auth", "cookie"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

bool is_secret_param_name(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  for (const char* part : {"key", "token", "secret", "password", "auth"})
    if (lower.find(part) != std::string::npos) return true;
  return lower == "sig" || lower == "signature";
}

namespace {

bool is_secret_key(const std::string& key, const std::string& enclosing) {
  if (enclosing == "auth" && key == "value") return true;
  if (is_secret_in(enclosing, key)) return true;
  for (const auto& k : secret_keys())
    if (k == key) return true;
  return is_credential_header(key);
}

// A value worth moving: non-empty text that is not a reference yet, or a number.
bool holds_secret(const Json& value) {
  if (value.is_number()) return true;
  return value.is_string() && !value.get_ref<const std::string&>().empty() &&
         !is_reference(value.get_ref<const std::string&>());
}

void stash_url(Json& value, const std::string& prefix) {
  if (!value.is_string()) return;
  std::string text = value.get<std::string>();
  const auto password = find_url_password(text);
  if (!password) return;
  const std::string written = text.substr(password->start, password->length);
  if (is_reference(written)) return;
  const std::string name = prefix + "_urlpw";
  // Stored decoded: filling the reference in encodes it again, giving back the URL as pasted.
  set_secret(name, url::percent_decode(written));
  text.replace(password->start, password->length, "secret:" + name);
  value = text;
}

void stash_object(Json& settings, const std::string& prefix, const std::string& enclosing) {
  for (auto& [key, value] : settings.items()) {
    if (value.is_object()) {
      stash_object(value, prefix + "_" + secret_name_part(key), key);
    } else if (is_secret_key(key, enclosing)) {
      if (!holds_secret(value)) continue;
      const std::string name = prefix + "_" + secret_name_part(key);
      set_secret(name, value);
      value = "secret:" + name;
    } else if (key == "url" || key == "connection_string") {
      stash_url(value, prefix);
    }
  }
}

}  // namespace

const std::vector<std::string>& secret_keys() {
  static const std::vector<std::string> keys = {"password", "token", "client_secret", "value_enc", "api_key", "secret"};
  return keys;
}

bool is_credential_header(std::string_view key) {
  const std::string lower = text::ascii_lower(key);
  for (auto header : kCredentialHeaders)
    if (header == lower) return true;
  return false;
}

std::string secret_name_part(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '-';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string flow_secret_prefix(std::string_view flow_id, std::string_view step_id) {
  return "flow_" + secret_name_part(flow_id) + "_" + secret_name_part(step_id);
}

std::string connection_secret_prefix(std::string_view connection_id) {
  return "conn_" + secret_name_part(connection_id);
}

std::vector<std::string> connection_secret_names(std::string_view connection_id) {
  const std::string prefix = connection_secret_prefix(connection_id);
  std::vector<std::string> names;
  for (const auto& key : secret_keys()) names.push_back(prefix + "_" + secret_name_part(key));
  names.push_back(prefix + "_urlpw");
  return names;
}

void stash_secrets(Json& settings, const std::string& prefix) {
  if (settings.is_object()) stash_object(settings, prefix, "");
}

std::optional<UrlPassword> find_url_password(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::size_t authority_start = scheme_end + 3;
  // The user part ends the authority's userinfo at its last "@": a "@" further on belongs to
  // the path or the query (an e-mail address in a query, for example).
  const auto authority_end = url.find_first_of("/?#", authority_start);
  const std::string_view authority = url.substr(
      authority_start, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority_start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > at) return std::nullopt;
  if (at - colon - 1 == 0) return std::nullopt;
  return UrlPassword{authority_start + colon + 1, at - colon - 1};
}

}  // namespace vt::dataprep
