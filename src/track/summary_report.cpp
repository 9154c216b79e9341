/*
 * Turns the texts of a finished save into one question to the vendor service and stores the reply
 * as a markdown file. make_summary_report sends what report_sources builds, and every
 * std::exception on the way becomes the word "failed", so the save that asked for the report still
 * completes.
 */
#include "track/summary_report.hpp"

#include <algorithm>

#include "account/vendor_client.hpp"
#include "common/atomic_write.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "track/track_text.hpp"

namespace vt::track {

// The links asked for here can be given because report_sources puts a "Link: " line above each
// text.
const char* const kReportQuestion =
    "Write a short summary report of these collected items for the person who collected them. "
    "Use only what they say. Sections: '## In one paragraph' (the main takeaway), '## Key points' "
    "(5 to 8 bullets, each ending with the item's link in markdown), '## Themes' (what keeps "
    "coming up), '## Worth a closer look' (2 to 4 items with links). Plain words, American "
    "spelling, no em dashes.";

namespace {

constexpr std::size_t kGroups = 8;
constexpr std::size_t kReportBudget = 19000;
constexpr std::size_t kLeastPerItem = 300;
constexpr double kReportSeconds = 180;

}  // namespace

Json report_sources(const std::vector<CollectedText>& texts) {
  Json sources = Json::array();
  // Leaving early also keeps the division below from dividing by zero.
  if (texts.empty()) return sources;
  // 10 texts get 1900 characters each; from 64 texts on the share falls under 300 and the minimum
  // applies, so the total may then pass 19000.
  const std::size_t budget = std::max(kLeastPerItem, kReportBudget / texts.size());
  const std::size_t groups = std::min(kGroups, texts.size());
  for (std::size_t g = 0; g < groups; ++g) {
    std::string joined;
    // With 10 texts, group 0 takes texts 0 and 8, group 1 takes 1 and 9, and the other six take
    // one each.
    for (std::size_t i = g; i < texts.size(); i += kGroups) {
      if (!joined.empty()) joined += "\n\n";
      joined += texts[i].title + "\nLink: " + texts[i].url + "\n" +
                utf8::first_chars(texts[i].text, budget);
    }
    sources.push_back(Json{{"name", "Collected items " + std::to_string(g + 1)}, {"text", joined}});
  }
  return sources;
}

std::string make_summary_report(const std::string& account_key, const std::string& folder_name,
                                const std::filesystem::path& dest,
                                const std::vector<CollectedText>& texts) {
  try {
    const server::vendor::RemoteAnswer answer = server::vendor::remote_json(
        "/qvl/public/desktop/ask",
        Json{{"key", account_key}, {"sources", report_sources(texts)}, {"question", kReportQuestion}},
        kReportSeconds);
    const std::string text = answer.status == 200 ? field_text(answer.body, "answer") : "";
    if (text.empty()) return "failed";
    write_file_atomic(dest / "Summary report.md",
                      "# Summary report: " + folder_name + "\n\n" + text + "\n", 0644);
    return "done";
  } catch (const std::exception& e) {
    log::line("track", "summary report: " + utf8::first_chars(e.what(), 200));
    return "failed";
  }
}

}  // namespace vt::track
