/*
 * Sends text searches to Google's Places service and turns the replies into data or into a
 * sentence for the user. post makes one request and hands back error statuses as ordinary answers,
 * which explain_error puts into words. check_key and search both build on post, catch what it
 * throws and mask the key in the messages they pass on. Only search tries again.
 */
#include "reviews/places_client.hpp"

#include <array>
#include <thread>

#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "reviews/reviews_tables.hpp"
#include "workspace/environment.hpp"

namespace vt::reviews::places {
namespace {

constexpr const char* kNotAKey =
    "That doesn't look like a Google key. Google API keys begin with AIza.";
constexpr std::size_t kMinKeyChars = 20;
constexpr std::size_t kReachChars = 120;
constexpr std::size_t kGoogleMessageChars = 160;

// The needles are compared as they stand, so callers pass lower-cased text and lower-case needles.
bool contains_any(const std::string& text, std::initializer_list<const char*> needles) {
  for (const char* needle : needles)
    if (text.find(needle) != std::string::npos) return true;
  return false;
}

// The statuses that may pass with time: too many requests, and server-side failures. Others, such
// as 400 or 403, would give the same answer again.
bool retryable(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Gives error.message when the answer has that shape, and empty text for any other, so callers
// need no checks of their own.
std::string google_message(const Json& answer) {
  if (!answer.is_object()) return "";
  auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return "";
  auto message = error->find("message");
  return message != error->end() && message->is_string() ? message->get<std::string>() : "";
}

// A message never carries the key, even when Google's own text repeats it.
std::string without_key(std::string message, const std::string& key) {
  if (key.empty()) return message;
  // The search resumes where the mask was put in, so a key that occurs several times is masked at
  // each place.
  for (auto at = message.find(key); at != std::string::npos; at = message.find(key, at))
    message.replace(at, key.size(), "***");
  return message;
}

std::string unreachable(const std::exception& failure, const std::string& key) {
  // Masking comes before cutting: a key cut in half at the limit would no longer match and its
  // first part would stay readable.
  return "Couldn't reach Google: " + utf8::first_chars(without_key(failure.what(), key), kReachChars);
}

}  // namespace

Answer post(const std::string& key, const std::string& field_mask, const Json& body,
            double timeout_s) {
  // A key with a line break would add header lines of its own choosing.
  if (text::has_control_chars(key)) throw std::invalid_argument("the key holds a control character");
  const http::Response r = http::post_json(
      server::env().places + "/v1/places:searchText", body, timeout_s,
      {{"X-Goog-Api-Key", key}, {"X-Goog-FieldMask", field_mask}});
  Answer answer{r.status, Json::object()};
  // An empty body counts as an empty object whatever the status, so a blank 200 is not an error
  // here.
  if (text::is_blank(r.body)) return answer;
  auto parsed = json_io::parse(r.body);
  if (parsed) {
    answer.body = std::move(*parsed);
  } else if (r.ok()) {
    // Only a success status needs JSON. An error page in HTML keeps the empty object, and the
    // caller can still explain the status.
    throw std::runtime_error("Google's answer was not JSON");
  }
  return answer;
}

// The first matching case wins, so the order matters: a 403 that mentions both a disabled service
// and billing gets the advice to switch the service on. Without a match the status is shown with
// the start of Google's message, or alone, as in "Google answered 500."
std::string explain_error(long status, const Json& answer) {
  const std::string message = google_message(answer);
  const std::string lower = text::ascii_lower(message);
  if ((status == 400 || status == 403) && contains_any(lower, {"api key not valid", "api_key_invalid"}))
    return "Google says this key isn't valid. Copy it again from Google Cloud, Credentials.";
  if (status == 403 && contains_any(lower, {"has not been used", "disabled", "not enabled"}))
    return "Places API (New) isn't switched on for this key's project. Turn it on in Google "
           "Cloud, then try again.";
  if (status == 403 && contains_any(lower, {"billing"}))
    return "Google needs a billing account on this project before it answers. Add one in "
           "Google Cloud, Billing.";
  if (status == 403 && contains_any(lower, {"referer", "ip address", "restricted"}))
    return "This key is restricted to other apps or websites. Allow Places API (New) and no "
           "website restriction.";
  if (status == 429) return "Google is limiting this key right now. Wait a minute and try again.";
  std::string text = "Google answered " + std::to_string(status);
  if (!message.empty()) text += ": " + utf8::first_chars(message, kGoogleMessageChars);
  return text + ".";
}

std::pair<bool, std::string> check_key(const std::string& key) {
  // Tested before any network call. A control character would make post throw, and the user would
  // then read that Google can't be reached.
  if (utf8::count_chars(key) < kMinKeyChars || text::has_control_chars(key)) return {false, kNotAKey};
  Answer answer;
  try {
    answer = post(key, "places.id", Json{{"textQuery", "plumbers in Austin, Texas"}, {"pageSize", 1}}, 20);
  } catch (const std::exception& failure) {
    return {false, unreachable(failure, key)};
  }
  // Any status but 200 refuses the key, including passing ones such as 429 or 503; there is no
  // second try here.
  if (answer.status == 200) return {true, ""};
  return {false, without_key(explain_error(answer.status, answer.body), key)};
}

void sleep_wait(std::chrono::seconds seconds) { std::this_thread::sleep_for(seconds); }

Json search(const std::string& key, const std::string& query, double latitude, double longitude,
            const Wait& wait) {
  const Json body = {
      {"textQuery", query},
      {"maxResultCount", kResultsPerSearch},
      {"languageCode", "en"},
      {"regionCode", "US"},
      {"locationBias",
       {{"circle",
         {{"center", {{"latitude", latitude}, {"longitude", longitude}}},
          {"radius", kSearchRadiusMetres}}}}}};
  // Holds the sentence for the latest failed try; an earlier one is overwritten, so the error
  // thrown at the end tells of the last.
  std::string problem;
  for (int attempt = 1; attempt <= kSearchTries; ++attempt) {
    Answer answer;
    try {
      answer = post(key, kFields, body, 60);
    } catch (const std::exception& failure) {
      // Whatever post throws counts as passing trouble, so time-outs and a success body that isn't
      // JSON are tried again too.
      problem = unreachable(failure, key);
      wait(std::chrono::seconds(2 * attempt));
      continue;
    }
    if (answer.status == 200) {
      auto places = answer.body.find("places");
      // A success without a "places" list means no matches, which is a result and not an error.
      return places != answer.body.end() && places->is_array() ? *places : Json::array();
    }
    problem = without_key(explain_error(answer.status, answer.body), key);
    if (!retryable(answer.status)) break;
    wait(std::chrono::seconds(2 * attempt));
  }
  throw SearchError(problem);
}

}  // namespace vt::reviews::places
