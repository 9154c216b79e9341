#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::url {

// Decodes %XX escapes; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// Encodes every byte except ASCII letters, digits, "-._~" and the bytes in `safe`.
std::string percent_encode(std::string_view text, std::string_view safe = "/");

// Splits a request target into its path and its query (without the "?").
std::pair<std::string, std::string> split_target(std::string_view target);

// The query's name=value pairs in order, "+" read as a space and both sides percent-decoded;
// pairs with an empty value are left out.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

// The first non-empty value of `name` in the query.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace vt::url
