/*
 * Answers the page's questions about cloud backup and changes which files it covers. Nothing is
 * uploaded here: the handlers edit the stored selection, clear a reported problem and set the
 * shared wake, and the backup thread does the rest. A choice is first resolved to existing files,
 * then turned into selection entries, and the answer is worked out from the selection as it stands
 * after the change.
 */
#include "backup/backup_routes.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "account/account.hpp"
#include "backup/backup_selection.hpp"
#include "backup/backup_status.hpp"
#include "common/json_io.hpp"
#include "http/request_body.hpp"
#include "common/paths.hpp"
#include "documents/document_scan.hpp"
#include "workspace/backup_wake.hpp"
#include "workspace/my_folder.hpp"

namespace vt::server::backup {
namespace {

bool signed_in() { return account::account_status().value("signed_in", false); }

// The limit counts items of the wrong type too, since the callers filter afterwards: of 6000 ids
// the first 5000 are looked at. A missing name or a value that is not an array gives an empty
// list.
std::vector<Json> first_items(const Json& body, const char* name, std::size_t limit) {
  std::vector<Json> items;
  auto list = body.find(name);
  if (list == body.end() || !list->is_array()) return items;
  for (const Json& item : *list) {
    if (items.size() == limit) break;
    items.push_back(item);
  }
  return items;
}

// The chosen files, relative to the My folder: documents by id, and every file below each
// chosen folder; anything outside the My folder (a linked folder's file) is left out.
std::multiset<std::string> collect(const Json& body, const fs::path& root) {
  // A multiset keeps repeats: a file chosen by its id and again through its folder is held twice,
  // and both show in the answer's count.
  std::multiset<std::string> collected;
  for (const Json& id : first_items(body, "ids", kIdLimit)) {
    if (!id.is_string() || !id.get<std::string>().starts_with("loc_")) continue;
    auto path = local_path(id.get<std::string>());
    if (!path) continue;
    // Links are resolved before the test, so a link inside the My folder that points elsewhere is
    // judged by its target.
    const fs::path real = paths::real_path(*path);
    if (real != root && paths::is_within(root, real) && fs::is_regular_file(real))
      collected.insert(real.lexically_relative(root).generic_string());
  }
  for (const Json& folder : first_items(body, "folders", kFolderLimit)) {
    if (!folder.is_string()) continue;
    // relative_path drops a leading slash: "/Reports" is looked up as "Reports" below the root,
    // where joining an absolute path would replace the root. A ".." is resolved by real_path and
    // then caught by is_within.
    const fs::path real = paths::real_path(root / fs::path(folder.get<std::string>()).relative_path());
    std::error_code ec;
    if (!paths::is_within(root, real) || !fs::is_directory(real, ec)) continue;
    walk_files(root, real, [&](const std::string& rel, const fs::path&, const Signature&) {
      collected.insert(rel);
    });
  }
  return collected;
}

}  // namespace

// Enabled needs both a signed-in account and a non-empty selection, so signing out shows backup as
// off while the selection stays stored.
Json backup_info() {
  const bool eligible = signed_in();
  const Report now = report();
  return {{"eligible", eligible},
          {"enabled", eligible && !backup_paths().empty()},
          {"status", now.status},
          {"message", now.message},
          {"last", static_cast<std::int64_t>(std::floor(now.last))}};
}

Result get_cloud_backup(Request&, Responder&) { return Answer::of(200, backup_info()); }

// Clears a reported problem and, with enabled true, asks for a pass now. It turns nothing off:
// the selection alone decides what is backed up.
Result post_cloud_backup(Request& request, Responder&) {
  const Json body = body_object(request);
  clear_problem();
  // Only the JSON value true matches; 1 or "true" asks for no pass.
  if (body.value("enabled", Json()) == true) shared::backup_wake().set();
  return Answer::of(200, backup_info());
}

Result get_backup_paths(Request&, Responder&) {
  const bool eligible = signed_in();
  const Report now = report();
  return Answer::of(200, {{"eligible", eligible},
                          {"paths", eligible ? backup_paths() : std::vector<std::string>{}},
                          {"status", now.status},
                          {"message", now.message}});
}

// With check true it reports whether the choice is covered and changes nothing. Otherwise it adds
// or removes entries and answers with the new selection.
Result post_backup_select(Request& request, Responder&) {
  const Json body = body_object(request);
  const fs::path root = real_my_folder();
  const std::multiset<std::string> collected = collect(body, root);
  // Nothing usable must stop here: all_of over an empty set is true, so all_on would claim
  // coverage for no files.
  if (collected.empty())
    return Answer::of(400, {{"error", "nothing"},
                            {"message", "Pick files in My Veltrada. Linked folders stay on this "
                                        "computer."}});
  const std::vector<std::string> before = backup_paths();
  auto all_covered = [&](const std::vector<std::string>& selection) {
    return std::all_of(collected.begin(), collected.end(),
                       [&](const std::string& rel) { return backup_wanted(rel, selection); });
  };
  if (body.value("check", Json()) == true)
    return Answer::of(200, {{"ok", true}, {"all_on", all_covered(before)}});

  const bool remove = body.value("remove", Json()) == true;
  // Worked out before change_selection, so the folder walks do not run inside the settings update.
  const std::vector<std::string> entries =
      remove ? removable_entries(collected, root) : compact(collected, root);
  // Added entries may repeat stored ones; change_selection sorts the list and drops duplicates.
  const std::vector<std::string> after = change_selection([&](std::vector<std::string>& paths) {
    if (remove)
      std::erase_if(paths, [&](const std::string& p) {
        return std::find(entries.begin(), entries.end(), p) != entries.end();
      });
    else
      paths.insert(paths.end(), entries.begin(), entries.end());
  });
  clear_problem();
  // A removal needs no pass, because it gives the backup nothing new to send.
  if (!after.empty() && !remove) shared::backup_wake().set();
  // A removal that leaves the files covered (by a folder entry) changes nothing, and says so.
  return Answer::of(200, {{"ok", true},
                          {"paths", after},
                          {"count", collected.size()},
                          {"changed", after != before},
                          {"all_on", all_covered(after)}});
}

}  // namespace vt::server::backup
