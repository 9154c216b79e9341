#pragma once
// Research tracking's constants and its settings from the environment, read once per process.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::track {

inline constexpr std::size_t kMaxItems = 50;              // items one preview fetches
inline constexpr std::size_t kMaxPdf = 26214400;          // default byte cap of safe_get
inline constexpr std::size_t kPreviewsPerHour = 12;
inline constexpr std::size_t kSearchesPerHour = 30;
inline constexpr std::size_t kReportInputChars = 120000;
inline constexpr const char* kAccount = "local";          // the one account on the desktop
inline constexpr const char* kProductToken = "VeltradaBot";

// Lower-case licence identifiers that allow reuse without asking.
inline const std::vector<std::string> OPEN_LICENSES = {
    "cc0-1.0", "mpl-2.0", "apache-2.0", "bsd-2-clause", "bsd-3-clause",
    "isc",     "mit",     "0bsd",       "zlib",         "unlicense"};

// Base addresses of the public search services, without a trailing "/".
struct ServiceBases {
  std::string openalex;         // TRACK_OPENALEX_URL
  std::string europepmc;        // TRACK_EUROPEPMC_URL: the REST service
  std::string europepmc_pages;  // TRACK_EUROPEPMC_PAGES_URL: article pages
  std::string arxiv;            // TRACK_ARXIV_URL
  std::string hn;               // TRACK_HN_URL: the search API
  std::string hn_items;         // TRACK_HN_ITEMS_URL: item pages
  std::string lemmy;            // TRACK_LEMMY_URL
  std::string zenodo;           // TRACK_ZENODO_URL
  std::string dataverse;        // TRACK_DATAVERSE_URL
  std::string huggingface;      // TRACK_HF_URL
  std::string github;           // TRACK_GITHUB_URL: the REST API
  std::string doi;              // TRACK_DOI_URL: the https DOI resolver
};

struct TrackSettings {
  std::vector<std::string> blocked;  // TRACK_BLOCKED: comma-separated, lower-cased domains
  std::string info_url;              // TRACK_INFO_URL: the page that explains the collector
  std::string mailto;                // TRACK_MAILTO: contact address given to OpenAlex
  std::filesystem::path stage_root;  // TRACK_STAGE, else .track_stage in the home folder
  std::string github_token;          // GITHUB_TOKEN (a secret: never logged or shown)
  ServiceBases bases;
};

// The defaults of the blocked-sites setting: Reddit, YouTube and four review sites.
inline const std::vector<std::string> kDefaultBlocked = {
    "reddit.com", "redd.it", "youtube.com", "youtu.be",
    "g2.com",     "capterra.com", "trustpilot.com", "yelp.com"};

// Reads the settings from the process environment. The program installs them at start, before
// any other thread could change the environment.
TrackSettings read_settings();

// The installed settings; read_settings() is installed first when none are. Safe from any
// thread; a reference stays valid for the life of the process.
const TrackSettings& settings();
// Replaces the installed settings (tests point the service bases at fakes this way).
void install_settings(TrackSettings settings);

// The User-Agent value of every tracking request: "VeltradaBot/1.0 (+<info_url>)".
std::string user_agent();

}  // namespace vt::track
