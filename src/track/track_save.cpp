/*
 * Writes the chosen items of a stage into a collection folder, then adds a report if one is
 * possible. The order matters: collect_items yields the texts the report is made from, and the
 * scan cache is reset last, once the files are in place.
 */
#include "track/track_save.hpp"

#include <filesystem>

#include "common/text.hpp"
#include "track/collect_save.hpp"
#include "track/summary_report.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::track {

Json save_kept(const Json& body) {
  const std::string key = vt::text::trim(server::secret_value(server::load_secrets(), server::kAccountKey));
  const std::string folder = collection_folder_name(field_text(body, "folder"));
  const std::filesystem::path dest = server::made_my_folder() / folder;
  std::filesystem::create_directories(dest);

  std::vector<std::string> urls;
  const Json& keep = member(body, "keep");
  if (keep.is_array())
    for (const Json& url : keep) {
      // The limit is checked before adding, so addresses past it are ignored without an error.
      if (urls.size() == kMaxItems) break;
      urls.push_back(text_of(url));
    }
  const CollectOutcome outcome = collect_items(field_text(body, "stage"), urls, dest);

  std::string report;
  // Without a request, an account key or any saved text, `report` stays "", which tells "not made"
  // from "failed".
  if (is_truthy(member(body, "report")) && !key.empty() && !outcome.texts.empty())
    report = make_summary_report(key, folder, dest, outcome.texts);
  server::shared::reset_scan_cache();
  return Json{{"ok", true},
              {"saved", outcome.saved},
              {"failed", outcome.failed},
              {"folder", folder},
              {"report", report}};
}

}  // namespace vt::track
