/*
 * Turns the loosely shaped JSON of places and reviews into plain strings, numbers and flags for
 * the reports. Lookups by key go through member, which answers a missing key or a non-object with
 * a shared null, so readers can chain lookups without checking each step. The two website tests
 * look only at the address text, each with its own list of domains.
 */
#include "reviews/place_records.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.hpp"

namespace vt::reviews {
namespace {

// Returns a reference into the object itself, so the object must outlive the result.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

std::string text_or_inner_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  const Json& inner = member(value, "text");
  return inner.is_string() ? inner.get<std::string>() : "";
}

bool on_any(const std::string& address, std::initializer_list<std::string_view> domains) {
  const std::string lower = text::ascii_lower(address);
  return std::any_of(domains.begin(), domains.end(),
                     [&](std::string_view d) { return lower.find(d) != std::string::npos; });
}

}  // namespace

std::string cell(const Json& value) {
  if (value.is_null()) return "";
  // Strings leave before dump, which would wrap them in quotes and escape them.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return value.dump();
}

std::string cell(const Json& object, const char* key) { return cell(member(object, key)); }

const Json& reviews_of(const Json& place) {
  static const Json none = Json::array();
  const Json& reviews = member(place, "reviews");
  return reviews.is_array() ? reviews : none;
}

std::string review_text(const Json& review) {
  std::string t = text_or_inner_text(member(review, "text"));
  std::replace(t.begin(), t.end(), '\n', ' ');
  // A "\r\n" pair becomes two spaces; trimming comes last so that breaks at either end vanish too.
  std::replace(t.begin(), t.end(), '\r', ' ');
  return text::trim(t, text::Space::unicode);
}

std::optional<double> review_stars(const Json& review) {
  const Json& rating = member(review, "rating");
  if (!rating.is_number()) return std::nullopt;
  return rating.get<double>();
}

std::string business_name(const Json& place) { return text_or_inner_text(member(place, "displayName")); }

std::string business_city(const Json& place) {
  const Json& parts = member(place, "addressComponents");
  if (!parts.is_array()) return "";
  for (const Json& part : parts) {
    const Json& types = member(part, "types");
    // The first match decides, even when its longText is missing and the result is empty.
    if (types.is_array() && std::find(types.begin(), types.end(), Json("locality")) != types.end())
      return cell(part, "longText");
  }
  return "";
}

std::string has_website(const std::string& address) {
  if (address.empty()) return "no";
  if (on_any(address, {"facebook.com", "instagram.com", "yelp.com", "angi.com", "thumbtack.com",
                       "nextdoor.com"}))
    return "social page only";
  return "yes";
}

bool has_own_website(const std::string& address) {
  return !address.empty() && !on_any(address, {"facebook.com", "instagram.com", "yelp.com"});
}

}  // namespace vt::reviews
