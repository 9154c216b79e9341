#pragma once
// Reading the place and review objects that Google returns. Missing or odd members give empty
// text (or nothing where a number is meant), never a failure.
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::reviews {

// A member as report text: a text as it is, a number in its usual short decimal form (4.8, 5),
// "" when absent or null.
std::string cell(const Json& object, const char* key);
std::string cell(const Json& value);

// The place's reviews, or an empty list.
const Json& reviews_of(const Json& place);

// The review's text (`text.text`, or `text` itself when it is plain text), line breaks made
// spaces, trimmed.
std::string review_text(const Json& review);
// The review's numeric rating, if it has one.
std::optional<double> review_stars(const Json& review);
inline bool is_bad(std::optional<double> stars) { return stars && *stars <= 3; }
inline bool is_five_star(std::optional<double> stars) { return stars && *stars >= 5; }

// The business's name (`displayName.text`, or a plain `displayName`).
std::string business_name(const Json& place);
// The long name of the first address component whose types include "locality".
std::string business_city(const Json& place);

// For the area report: "no" without an address, "social page only" on Facebook, Instagram,
// Yelp, Angi, Thumbtack or Nextdoor, else "yes".
std::string has_website(const std::string& address);
// For the ready answers: an address on none of Facebook, Instagram or Yelp.
bool has_own_website(const std::string& address);

}  // namespace vt::reviews
