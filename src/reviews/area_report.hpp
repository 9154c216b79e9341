#pragma once
// The report of one area (a state, or several states together): which complaints its bad
// reviews make, quotes for the top ones, and the tables of reviews, complaints and businesses.
#include <string>

#include "common/json.hpp"
#include "reviews/report_files.hpp"

namespace vt::reviews {

inline constexpr const char* kSummaryFile = "complaints-summary.md";
inline constexpr std::size_t kAreaQuoteChars = 200;
inline constexpr std::size_t kThinBelow = 50;  // businesses a ranking needs to be trusted

// "complaints-summary.md", "complaints.csv", "reviews.csv" and "businesses.csv" over the
// places as Google returned them; `date` is the report's local date in ISO form. A business
// is told apart by its name throughout.
ReportFiles build_report(const Json& places, const std::string& trade, const std::string& area,
                         const std::string& date);

}  // namespace vt::reviews
