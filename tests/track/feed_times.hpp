#pragma once
// Moments relative to now as feeds and sitemaps write them, for fake feeds whose dates must
// stay inside (or outside) an age limit whenever the tests run.
#include <ctime>
#include <string>

namespace vt::track {

inline constexpr const char* kRssDate = "%a, %d %b %Y %H:%M:%S GMT";
inline constexpr const char* kIsoDate = "%Y-%m-%dT%H:%M:%SZ";
inline constexpr const char* kDay = "%Y-%m-%d";

// The moment `days` before now.
inline std::time_t days_ago(double days) {
  return std::time(nullptr) - static_cast<std::time_t>(days * 86400);
}

// The moment in UTC in a strftime format.
inline std::string utc_text(std::time_t moment, const char* format) {
  std::tm tm{};
  gmtime_r(&moment, &tm);
  char out[64];
  std::strftime(out, sizeof out, format, &tm);
  return out;
}

}  // namespace vt::track
