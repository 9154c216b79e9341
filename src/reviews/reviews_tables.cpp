/*
 * Holds the fixed data of the reviews feature and the small lookups over it. A trade name is
 * checked against the trade list and turned into search words, a state code leads to a city with
 * its coordinates, and the two pattern tables pair a kind's name with the expression that detects
 * it. The lookups compare exactly, case included, and walk their table from the front. Nothing
 * here changes after it is built, so references and pointers into the tables stay valid until the
 * program ends.
 */
#include "reviews/reviews_tables.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace vt::reviews {

// The patterns are written in lower case, so a capital letter in one would never match the
// lower-cased text. They are unanchored and many are stems: "damag" finds damage, damaged and
// damaging. Kinds can overlap: "overcharged" matches both the price kind and the payment kind. A
// new row needs the array size raised here and in the header; a size larger than the number of
// rows leaves an entry with an empty pattern, which matches every text.
const std::array<Kind, 9> kComplaintKinds = {{
    {"No-show or late", R"re(no[- ]show|never (came|showed|arrived)|didn'?t show( up)?|\b(hours?|days?|weeks?) late\b|\bshowed up late\b|\bwas late\b|kept waiting|\bwaited (a|for|an|two|three|\d)|reschedul|cancell?ed on)re"},
    {"No callback or quote", R"re(never (called|heard|got back|responded)|no (call|response|reply)|didn'?t (call|respond|return)|get back to|ignored|unresponsive|ghost)re"},
    {"Price higher than quoted", R"re(more than (the )?quote|higher than|overcharg|hidden fee|price went up|charged (me )?extra|double the|bill(ed)? (me )?more|invoice)re"},
    {"Poor quality of work", R"re(poor (job|work|quality)|sloppy|shoddy|uneven|dead (grass|plants?|tree)|died|incomplete|half[- ]done|had to redo|do it over|terrible (job|work))re"},
    {"Damage to property", R"re(damag|broke|broken|ruined|destroyed|killed|ran over|scratched|dented)re"},
    {"Mess left behind", R"re(\bmess(y|es)?\b|debris|\bclean ?up\b|left (the |a )?(branches|leaves|dirt|nails|trash|garbage|mud)|didn'?t clean|never cleaned|no clean)re"},
    {"Rude or unprofessional", R"re(\brude(ly|ness)?\b|unprofessional|disrespect|\byell(ed|ing)?\b|\bargu(e|ed|ing|mentative)\b|\battitude\b|condescend|dishonest|\blied\b|\bliar\b|\bscam(mer|med)?\b|rip(ped)? ?(me |us )?off)re"},
    {"Payment dispute", R"re(refund|deposit|didn'?t pay|never paid|not (been )?paid|unpaid|get paid|\bowed?\b|\bown money\b|\bcourt\b|lawyer|attorney|charge(d)? my card|\bsued?\b|over ?charged)re"},
    {"Didn't do what was agreed", R"re(\bcontract\b(?!or)|as (promised|agreed|discussed)|what (we|i) (agreed|asked)|never (did|finished|completed)|didn'?t (do|finish|complete))re"},
}};

// Word boundaries decide how far a word may stretch: "\bquick" also takes "quickly", while
// "\bfast\b" takes neither "faster" nor "breakfast". The size follows the same rule as for the
// complaint kinds.
const std::array<Kind, 10> kPraiseKinds = {{
    {"on time", R"re(\bon time\b|punctual|showed up when)re"},
    {"professional", R"re(professional)re"},
    {"fair price", R"re(fair price|reasonable|affordable|good price|great price)re"},
    {"clean work", R"re(cleaned up|clean up|left it clean|spotless|tidy)re"},
    {"quick", R"re(\bquick|\bfast\b|same day|prompt)re"},
    {"explained things", R"re(explain|walked (me|us) through|answered (all )?(my|our) questions)re"},
    {"friendly", R"re(friendly|courteous|polite|kind)re"},
    {"quality work", R"re(great (job|work)|excellent work|quality work|beautiful)re"},
    {"would recommend", R"re(recommend)re"},
    {"honest", R"re(honest|trustworthy|didn'?t (try to )?upsell|no upsell)re"},
}};

namespace {

// One exception to the lower-case rule of search_phrase.
struct Phrase {
  // Must be spelled exactly as in kTrades; a row with another spelling is never reached by a
  // listed trade.
  std::string_view trade;
  std::string_view phrase;
};

// Trades whose search phrase is not simply their name in lower case.
constexpr std::array<Phrase, 9> kQueries = {{
    {"Hvac", "HVAC contractors"},
    {"Decks Patios", "deck and patio builders"},
    {"Windows Doors", "window and door installers"},
    {"Concrete Masonry", "concrete and masonry contractors"},
    {"Garage Doors", "garage door repair"},
    {"Auto Repair", "auto repair shops"},
    {"Tree Service", "tree service"},
    {"House Cleaning", "house cleaning services"},
    {"Pest Control", "pest control"},
}};

}  // namespace

// Case counts: "Plumbers" is a trade, "plumbers" is not.
bool is_trade(std::string_view trade) {
  return std::find(kTrades.begin(), kTrades.end(), trade) != kTrades.end();
}

// "Hvac" has a row and gives "HVAC contractors"; "Plumbers" has none and gives "plumbers". An
// unknown trade is not refused but lower-cased like the rest, so a caller that needs a listed
// trade must ask is_trade first.
std::string search_phrase(std::string_view trade) {
  for (const Phrase& q : kQueries)
    if (q.trade == trade) return std::string(q.phrase);
  return text::ascii_lower(trade);
}

// Built on the first call, which the language makes safe when several threads arrive together. The
// code is the key of a row; the city is not, since Portland stands for both Maine and Oregon and
// Charleston for both South Carolina and West Virginia. Longitudes are negative because they count
// west of Greenwich.
const std::vector<Metro>& metros() {
  // The city each state's search is centred on, with its latitude and longitude.
  static const std::vector<Metro> table = {
      {"AL", "Alabama", "Birmingham", 33.5186, -86.8104},
      {"AK", "Alaska", "Anchorage", 61.2181, -149.9003},
      {"AZ", "Arizona", "Phoenix", 33.4484, -112.074},
      {"AR", "Arkansas", "Little Rock", 34.7465, -92.2896},
      {"CA", "California", "Los Angeles", 34.0522, -118.2437},
      {"CO", "Colorado", "Denver", 39.7392, -104.9903},
      {"CT", "Connecticut", "Hartford", 41.7658, -72.6734},
      {"DE", "Delaware", "Wilmington", 39.7391, -75.5398},
      {"FL", "Florida", "Miami", 25.7617, -80.1918},
      {"GA", "Georgia", "Atlanta", 33.749, -84.388},
      {"HI", "Hawaii", "Honolulu", 21.3069, -157.8583},
      {"ID", "Idaho", "Boise", 43.615, -116.2023},
      {"IL", "Illinois", "Chicago", 41.8781, -87.6298},
      {"IN", "Indiana", "Indianapolis", 39.7684, -86.1581},
      {"IA", "Iowa", "Des Moines", 41.5868, -93.625},
      {"KS", "Kansas", "Wichita", 37.6872, -97.3301},
      {"KY", "Kentucky", "Louisville", 38.2527, -85.7585},
      {"LA", "Louisiana", "New Orleans", 29.9511, -90.0715},
      {"ME", "Maine", "Portland", 43.6591, -70.2568},
      {"MD", "Maryland", "Baltimore", 39.2904, -76.6122},
      {"MA", "Massachusetts", "Boston", 42.3601, -71.0589},
      {"MI", "Michigan", "Detroit", 42.3314, -83.0458},
      {"MN", "Minnesota", "Minneapolis", 44.9778, -93.265},
      {"MS", "Mississippi", "Jackson", 32.2988, -90.1848},
      {"MO", "Missouri", "Kansas City", 39.0997, -94.5786},
      {"MT", "Montana", "Billings", 45.7833, -108.5007},
      {"NE", "Nebraska", "Omaha", 41.2565, -95.9345},
      {"NV", "Nevada", "Las Vegas", 36.1699, -115.1398},
      {"NH", "New Hampshire", "Manchester", 42.9956, -71.4548},
      {"NJ", "New Jersey", "Newark", 40.7357, -74.1724},
      {"NM", "New Mexico", "Albuquerque", 35.0844, -106.6504},
      {"NY", "New York", "New York", 40.7128, -74.006},
      {"NC", "North Carolina", "Charlotte", 35.2271, -80.8431},
      {"ND", "North Dakota", "Fargo", 46.8772, -96.7898},
      {"OH", "Ohio", "Columbus", 39.9612, -82.9988},
      {"OK", "Oklahoma", "Oklahoma City", 35.4676, -97.5164},
      {"OR", "Oregon", "Portland", 45.5152, -122.6784},
      {"PA", "Pennsylvania", "Philadelphia", 39.9526, -75.1652},
      {"RI", "Rhode Island", "Providence", 41.824, -71.4128},
      {"SC", "South Carolina", "Charleston", 32.7765, -79.9311},
      {"SD", "South Dakota", "Sioux Falls", 43.546, -96.7313},
      {"TN", "Tennessee", "Nashville", 36.1627, -86.7816},
      {"TX", "Texas", "Houston", 29.7604, -95.3698},
      {"UT", "Utah", "Salt Lake City", 40.7608, -111.891},
      {"VT", "Vermont", "Burlington", 44.4759, -73.2121},
      {"VA", "Virginia", "Virginia Beach", 36.8529, -75.978},
      {"WA", "Washington", "Seattle", 47.6062, -122.3321},
      {"WV", "West Virginia", "Charleston", 38.3498, -81.6326},
      {"WI", "Wisconsin", "Milwaukee", 43.0389, -87.9065},
      {"WY", "Wyoming", "Cheyenne", 41.14, -104.8202},
  };
  return table;
}

// Codes are stored in upper case, so "IL" finds Illinois while "il" and an empty code give
// nullptr. The caller must test for that before using the result.
const Metro* find_metro(std::string_view code) {
  for (const Metro& m : metros())
    if (m.code == code) return &m;
  return nullptr;
}

// Each call makes a fresh object that the caller may change freely. "states" has to be an array
// even for one state, because launch_run takes its size as the run's total and counts anything
// else as 0.
Json default_pipeline() {
  return Json{{"id", kDefaultPipelineId}, {"name", "Local business reviews"},
              {"trade", "Plumbers"},       {"states", Json::array({"IL"})},
              {"schedule", "off"},         {"cap_month", kGoogleFreeMonth},
              {"last_run", ""}};
}

// Traced on " Auto  Repair! ": the leading space writes nothing, the two inner spaces become one
// "-", and the ending is dropped, giving "auto-repair". Text without a letter or digit gives an
// empty string. Different texts can share a slug, as "A&B" and "a b" both give "a-b", so a slug
// alone does not prove two names equal.
std::string slug(std::string_view text) {
  std::string out;
  // True while separators have been passed but no "-" has been written for them.
  bool gap = false;
  for (char c : text) {
    c = text::ascii_lower(c);
    // Plain ranges keep the result independent of the locale. Bytes of non-ASCII letters count as
    // separators, so "Café Bar" becomes "caf-bar".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The "-" is written only once another kept character follows, which is why none can end the
      // slug; the test for empty output keeps one from starting it.
      if (gap && !out.empty()) out += '-';
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

}  // namespace vt::reviews
