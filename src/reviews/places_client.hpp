#pragma once
// The Text Search method of the Google Places API (New), asked with the user's own key: the key
// check (a free request for place ids only), the review search with its retries, and Google's
// errors explained in plain English. Keeps no state; safe from any thread. The key travels
// only in its request header and never appears in a message.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/json.hpp"

namespace vt::reviews::places {

inline constexpr int kSearchTries = 3;
inline constexpr int kResultsPerSearch = 20;
inline constexpr int kSearchRadiusMetres = 50000;

struct Answer {
  long status = 0;
  Json body = Json::object();
};

// POSTs `body` to the base address (VT_PLACES_URL) followed by "/v1/places:searchText". An
// HTTP error status is no failure: its body is parsed too (an empty object when it is empty or
// no JSON). Throws on network failures and time-outs, and for a success body that is no JSON.
Answer post(const std::string& key, const std::string& field_mask, const Json& body,
            double timeout_s = 60);

// The sentence that explains an answer other than 200.
std::string explain_error(long status, const Json& answer);

// Whether Google takes the key for Text Search: {true, ""}, or {false, the sentence to show}.
std::pair<bool, std::string> check_key(const std::string& key);

// A search that Google could not answer; the message is the sentence to show.
class SearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Waits between tries; the real one sleeps.
using Wait = std::function<void(std::chrono::seconds)>;
void sleep_wait(std::chrono::seconds seconds);

// Up to 20 places around the point (50 km), with their reviews; empty when Google has none.
// Tries up to 3 times, waiting 2, 4 and 6 seconds after the failed tries; a status other than
// 429, 500, 502, 503 and 504 stops it at once. Throws SearchError.
Json search(const std::string& key, const std::string& query, double latitude, double longitude,
            const Wait& wait = sleep_wait);

}  // namespace vt::reviews::places
