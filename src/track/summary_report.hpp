#pragma once
// The summary report of a save: the kept items' texts dealt into at most 8 sources, asked of the
// vendor web service, and written as "Summary report.md" into the collection folder.
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "track/collect_save.hpp"

namespace vt::track {

// The fixed question of every summary report.
extern const char* const kReportQuestion;

// The sources of the report request: the texts dealt in turn over min(8, n) groups, group g
// holding texts g, g+8, ...; each {name: "Collected items <g+1>", text: its entries (title,
// "Link: " and the address, the text cut to max(300, 19000 / n) characters) joined by an
// empty line}.
Json report_sources(const std::vector<CollectedText>& texts);

// Asks the vendor web service for the report (180 seconds at most) and writes it over any
// earlier "Summary report.md" in `dest`. "done", or "failed" for any other outcome (a
// network failure, an answer other than 200 or without text, a file that cannot be written).
std::string make_summary_report(const std::string& account_key, const std::string& folder_name,
                                const std::filesystem::path& dest,
                                const std::vector<CollectedText>& texts);

}  // namespace vt::track
