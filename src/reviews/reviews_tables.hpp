#pragma once
// The fixed tables of the local-business reviews: trades and their search phrases, the states
// with the city each search is centred on, the complaint and praise patterns, the answer files
// and the pipeline that always exists. Everything here is constant and safe from any thread.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::reviews {

// The field mask of a review search.
inline constexpr const char* kFields =
    "places.id,places.displayName,places.types,places.formattedAddress,"
    "places.addressComponents,places.rating,places.userRatingCount,places.googleMapsUri,"
    "places.websiteUri,places.nationalPhoneNumber,places.reviews";
inline constexpr double kPricePerCall = 0.04;  // dollars per review search beyond the free ones
inline constexpr int kGoogleFreeMonth = 1000;  // free review searches a month; the default cap
inline constexpr int kReuseDays = 30;          // a younger raw pull is reused
inline constexpr const char* kOutDir = "Local business reviews";  // inside the My folder
inline constexpr const char* kReadyAnswersDir = "Ready answers";
inline constexpr std::array<std::string_view, 3> kSteps = {
    "Pull reviews from Google", "Tag complaints", "Build reports"};

inline constexpr std::array<std::string_view, 31> kTrades = {
    "Accountants",  "Auto Repair", "Concrete Masonry", "Daycares",        "Decks Patios",
    "Dentists",     "Electricians", "Fencing",         "Flooring",        "Garage Doors",
    "Gutters",      "Gyms",        "Handyman",         "House Cleaning",  "Hvac",
    "Insurance Agents", "Landscapers", "Lawyers",      "Locksmiths",      "Movers",
    "Painters",     "Pest Control", "Plumbers",        "Remodeling",      "Restaurants",
    "Roofers",      "Salons",      "Siding",           "Tree Service",    "Vets",
    "Windows Doors"};

bool is_trade(std::string_view trade);

// What Google is asked for: the trade's own phrase, or its name in lower case.
std::string search_phrase(std::string_view trade);

struct Metro {
  std::string_view code;
  std::string_view name;
  std::string_view city;
  double latitude;
  double longitude;
};

// The 50 states, sorted by state name.
const std::vector<Metro>& metros();
// The state of a two-letter code, or nullptr.
const Metro* find_metro(std::string_view code);

struct Kind {
  std::string_view name;
  std::string_view pattern;  // Perl-style regular expression
};

// The complaint kinds, searched in lower-cased review texts, in this order.
extern const std::array<Kind, 9> kComplaintKinds;
// The praise kinds, searched ignoring case, in this order.
extern const std::array<Kind, 10> kPraiseKinds;
// The kind of a bad review that no pattern matches.
inline constexpr const char* kOtherKind = "Other";

struct AnswerFile {
  std::string_view slug;
  std::string_view file;  // the Markdown file; its table has the same stem and ".csv"
};
inline constexpr std::array<AnswerFile, 3> kAnswers = {{
    {"top-complaints", "Top complaints.md"},
    {"why-customers-leave", "Why customers leave.md"},
    {"why-customers-choose", "Why customers choose.md"},
}};

inline constexpr const char* kDefaultPipelineId = "local-business-reviews";
// The pipeline that always exists: Plumbers in Illinois, no schedule, the free calls as cap.
Json default_pipeline();

// Lower case, every run of characters other than a-z and 0-9 made one "-", "-" trimmed from
// both ends: "Auto Repair" gives "auto-repair".
std::string slug(std::string_view text);

}  // namespace vt::reviews
