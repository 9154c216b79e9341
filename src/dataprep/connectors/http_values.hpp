#pragma once
// The small readers the web API connector shares: settings values with their defaults, query
// parameters, addresses as messages show them, and scrubbing credentials out of text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep::web {

inline constexpr const char* kUserAgent = "Veltrada-desktop/1.0";

// Query parameters in the order they are sent; a name is held once.
using Params = std::vector<std::pair<std::string, std::string>>;
// Sets `name` to `value`, in place when the name is there, else at the end.
void set_param(Params& params, const std::string& name, const std::string& value);
bool has_param(const Params& params, const std::string& name);
// "a=1&b=2", both sides percent-encoded.
std::string encode_params(const Params& params);
// `url` with the parameters added to its own query (none added when empty).
std::string with_params(const std::string& url, const Params& params);
// An address split into its part before "?" (the fragment dropped) and its query's parameters,
// percent-decoded, blank values kept, a repeated name keeping its last value.
std::pair<std::string, Params> split_address(std::string_view url);

// A numeric setting: absent, null, 0 and empty text give `fallback`; a number or the text of one
// gives its value. Throws std::invalid_argument for anything else.
double number_setting(const Json& settings, const char* key, double fallback);
// A switch: absent or null give `fallback`; "false", "0", "no" and "off" (any case) are false.
bool flag_setting(const Json& settings, const char* key, bool fallback);
// The text form of a setting, trimmed; empty when absent or null.
std::string text_setting(const Json& settings, const char* key);
// The first of the keys that is present and not null.
const Json* first_present(const Json& settings, std::initializer_list<const char*> keys);
// True for null, empty text, false and 0: a value that names nothing.
bool is_nothing(const Json& value);

// An address without the user name and password of its authority.
std::string without_user_info(std::string_view url);
// The percent-decoded user name and password of an address's authority, if it has any.
std::optional<std::pair<std::string, std::string>> user_info_of(std::string_view url);
// How an address appears in messages and notes: the text before the first "?", without
// user-info.
std::string address_for_message(std::string_view url);
// Scheme, host and port of an address ("" when it cannot be read), to tell whether two
// addresses belong to the same site.
std::string origin_of(std::string_view url);

// Every occurrence of the longer-than-6-characters `secrets` replaced by "***", and user-info
// and "password=" values of the addresses in the text masked.
std::string scrub(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace vt::dataprep::web
