/*
 * Reads loosely typed settings into numbers, flags and text, and takes addresses apart for
 * sending, comparing and showing. The functions keep no state and work on what they are given.
 * Query text passes through split_address into Params and back through with_params, with set_param
 * holding each name once on the way in. The user-info functions look for the authority between
 * "://" and the first slash, question mark or hash, and scrub applies a similar search to each
 * address inside a longer text.
 */
#include "dataprep/connectors/http_values.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "common/text.hpp"
#include "common/url.hpp"
#include "common/web_address.hpp"
#include "dataprep/connectors/database_url.hpp"
#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep::web {

void set_param(Params& params, const std::string& name, const std::string& value) {
  for (auto& [key, held] : params) {
    if (key == name) {
      held = value;
      return;
    }
  }
  params.emplace_back(name, value);
}

bool has_param(const Params& params, const std::string& name) {
  for (const auto& entry : params)
    if (entry.first == name) return true;
  return false;
}

std::string encode_params(const Params& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    // After the first pair `out` holds at least "=", so the test is false only for the first one,
    // even when its name and value are blank.
    if (!out.empty()) out += '&';
    out += url::percent_encode(name, "") + "=" + url::percent_encode(value, "");
  }
  return out;
}

// The address's own query stays as written and the parameters follow it: "?a=1" with b=2 becomes
// "?a=1&b=2". Without parameters no bare "?" is added.
std::string with_params(const std::string& url, const Params& params) {
  if (params.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + encode_params(params);
}

std::pair<std::string, Params> split_address(std::string_view url) {
  // The fragment goes first, because a "?" after "#" belongs to the fragment and does not start a
  // query.
  const std::size_t hash = url.find('#');
  if (hash != std::string_view::npos) url = url.substr(0, hash);
  const std::size_t mark = url.find('?');
  Params params;
  if (mark == std::string_view::npos) return {std::string(url), params};
  std::string_view query = url.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      // Only the first "=" divides, so "a=b=c" gives the value "b=c", and a piece without one gets
      // an empty value.
      const std::size_t eq = piece.find('=');
      auto decode = [](std::string_view part) {
        std::string spaced(part);
        // Plus signs become spaces before percent-decoding; the other way round, a "%2B" that
        // stands for a real plus would turn into a space as well.
        for (char& c : spaced)
          if (c == '+') c = ' ';
        return url::percent_decode(spaced);
      };
      set_param(params, decode(piece.substr(0, eq)),
                eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    // Needed before the next line: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {std::string(url.substr(0, mark)), params};
}

double number_setting(const Json& settings, const char* key, double fallback) {
  if (!settings.is_object()) return fallback;
  const auto found = settings.find(key);
  if (found == settings.end() || found->is_null()) return fallback;
  if (found->is_boolean()) throw std::invalid_argument(std::string(key) + " is not a number");
  if (found->is_number()) {
    const double value = found->get<double>();
    // Zero counts as not set, so a caller whose fallback is not 0 cannot be given a 0 by the user.
    return value == 0 ? fallback : value;
  }
  if (found->is_string()) {
    const std::string written = vt::text::trim(found->get<std::string>());
    if (written.empty()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(written.c_str(), &end);
    // Refuses text without a number, text with a rest such as "12abc", and what strtod reads as
    // infinite or NaN, including an overflow like "1e999".
    if (end == written.c_str() || *end != '\0' || !std::isfinite(value))
      throw std::invalid_argument(std::string(key) + " is not a number: " + written);
    return value == 0 ? fallback : value;
  }
  throw std::invalid_argument(std::string(key) + " is not a number");
}

bool flag_setting(const Json& settings, const char* key, bool fallback) {
  if (!settings.is_object()) return fallback;
  const auto found = settings.find(key);
  if (found == settings.end() || found->is_null()) return fallback;
  if (found->is_boolean()) return found->get<bool>();
  // Compared as a number, so 0.0 is false here, while the text "0.0" is not among the words below
  // and counts as true.
  if (found->is_number()) return found->get<double>() != 0;
  const std::string word = vt::text::ascii_lower(vt::text::trim(text_form(*found)));
  if (word.empty()) return fallback;
  // Any word outside this list switches the flag on, "maybe" as much as "yes".
  return !(word == "false" || word == "0" || word == "no" || word == "off");
}

std::string text_setting(const Json& settings, const char* key) {
  if (!settings.is_object()) return {};
  const auto found = settings.find(key);
  if (found == settings.end() || found->is_null()) return {};
  return vt::text::trim(text_form(*found));
}

// The pointer leads into `settings`, so it holds only while that object lives and is not changed.
// Keys are tried in the order given.
const Json* first_present(const Json& settings, std::initializer_list<const char*> keys) {
  if (!settings.is_object()) return nullptr;
  for (const char* key : keys) {
    const auto found = settings.find(key);
    if (found != settings.end() && !found->is_null()) return &*found;
  }
  return nullptr;
}

// Text is not trimmed, so a single space is something, and so is the text "0". Arrays and objects
// are something even when empty.
bool is_nothing(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0;
  return false;
}

std::string without_user_info(std::string_view url) {
  std::string out(url);
  const std::size_t scheme_end = out.find("://");
  if (scheme_end == std::string::npos) return out;
  const std::size_t start = scheme_end + 3;
  const std::size_t end = out.find_first_of("/?#", start);
  // The last "@" inside the authority counts, so "u:p@q@h" leaves "h", and one in the path or
  // query is left alone.
  const std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
  return out;
}

std::optional<std::pair<std::string, std::string>> user_info_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::size_t start = scheme_end + 3;
  // The same bounds as in without_user_info, so what is read here is exactly what that function
  // removes.
  const std::size_t end = url.find_first_of("/?#", start);
  const std::size_t at = url.rfind('@', end == std::string_view::npos ? std::string_view::npos : end);
  if (at == std::string_view::npos || at < start) return std::nullopt;
  const std::string_view info = url.substr(start, at - start);
  // Split before decoding, so an encoded colon in the user name does not divide it. "u:p:q" gives
  // user "u" and password "p:q"; without a colon the password is empty.
  const std::size_t colon = info.find(':');
  return std::make_pair(url::percent_decode(info.substr(0, colon)),
                        colon == std::string_view::npos ? std::string() : url::percent_decode(info.substr(colon + 1)));
}

std::string address_for_message(std::string_view url) {
  return without_user_info(url.substr(0, url.find('?')));
}

// Scheme and port are part of the result, so the same host under http and https counts as two
// sites. The host is lower-cased because its case carries no meaning.
std::string origin_of(std::string_view url) {
  const auto parsed = http::WebAddress::parse(url);
  if (!parsed) return {};
  return parsed->scheme() + "://" + vt::text::ascii_lower(parsed->host()) + ":" +
         std::to_string(parsed->effective_port());
}

std::string scrub(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.size() <= 6) continue;
    // The search goes on behind the three asterisks just written, so the loop ends even for a
    // secret made of asterisks.
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
      out.replace(at, secret.size(), "***");
    // The same value as it travels in a query string.
    const std::string encoded = url::percent_encode(secret, "");
    // When encoding changes nothing, the first pass has already replaced every occurrence.
    if (encoded != secret)
      for (std::size_t at = out.find(encoded); at != std::string::npos; at = out.find(encoded, at + 3))
        out.replace(at, encoded.size(), "***");
  }
  // User-info of any address in the text, then what safe_url masks besides.
  for (std::size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    // Quotes, white space and ">" end the authority too, because here the address sits inside a
    // sentence or markup and an "@" further on must not be taken for its own.
    while (end < out.size() && !vt::text::is_ascii_space(out[end]) && out[end] != '/' && out[end] != '?' &&
           out[end] != '#' && out[end] != '"' && out[end] != '\'' && out[end] != '>')
      ++end;
    const std::size_t sign = out.rfind('@', end == 0 ? 0 : end - 1);
    // Erasing starts behind "://", so `at` stays valid and the search carries on to the next
    // address.
    if (sign != std::string::npos && sign >= start && sign < end) out.erase(start, sign + 1 - start);
  }
  return connectors::safe_url(out);
}

}  // namespace vt::dataprep::web
