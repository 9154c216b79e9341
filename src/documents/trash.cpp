/*
 * Turns delete requests into a move to the trash, an unlinked folder or a refusal. The two POST
 * handlers pick the target out of the request and pass it to delete_document or delete_folder,
 * which decide what may happen; moves go through to_trash. A request whose op is not "delete" gets
 * 200 with an empty object and changes nothing. Each successful change also resets the scan cache.
 */
#include "documents/trash.hpp"

#include <algorithm>
#include <optional>

#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"
#include "documents/document_scan.hpp"
#include "documents/folders_routes.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/name_claim.hpp"
#include "workspace/scan_cache.hpp"
#include "workspace/settings.hpp"
#include "http/request_body.hpp"

namespace vt::server::trash {
namespace {

// Must stay equal to the prefix in the route table: post_document cuts this many characters off
// the path without comparing them, and substr throws on a shorter path.
constexpr std::string_view kDocumentsPrefix = "/qvl/warehouse/documents/";

bool asks_delete(const Json& body) {
  const auto op = body.find("op");
  return op != body.end() && op->is_string() && op->get<std::string>() == "delete";
}

// Removes the first linked folder whose label is `label`; true when there was one.
bool unlink_by_label(const std::string& label) {
  // Entries that are not objects are passed over before entry_label sees them.
  auto matches = [&](const Json& entry) {
    return entry.is_object() && folders_routes::entry_label(entry) == label;
  };
  // Most deleted folders are no link: they leave the settings file alone.
  const Json current = load_config();
  const auto listed = current.find("folders");
  if (listed == current.end() || !listed->is_array() ||
      std::none_of(listed->begin(), listed->end(), matches))
    return false;
  // The callback looks the entry up again because it works on its own config, not on the one
  // loaded above. If the entry is gone by then, this stays false and the caller goes on as if
  // there were no link.
  bool removed = false;
  update_config([&](Json& cfg) {
    auto folders = cfg.find("folders");
    if (folders == cfg.end() || !folders->is_array()) return;
    for (auto it = folders->begin(); it != folders->end(); ++it) {
      if (!matches(*it)) continue;
      // Erasing invalidates the iterator, so the loop has to end here. Of two links with the same
      // label, one call removes the first.
      folders->erase(it);
      removed = true;
      return;
    }
  });
  return removed;
}

// The real path of a folder path below the My folder, when it is an existing folder inside
// it other than the My folder itself.
std::optional<fs::path> my_sub_folder(const std::string& folder_path) {
  if (folder_path.empty()) return std::nullopt;
  const fs::path my = real_my_folder();
  std::error_code ec;
  // Resolving links and ".." first means the checks judge where the path really ends: with
  // /home/u/My as the My folder, "a/../../x" becomes /home/u/x and is refused. A missing folder
  // sets ec.
  const fs::path real = fs::canonical(my / folder_path, ec);
  if (ec || real == my || !paths::is_within(my, real) || !fs::is_directory(real, ec))
    return std::nullopt;
  return real;
}

}  // namespace

std::string entry_name(const std::string& item_name, double seconds) {
  return wall_clock::file_stamp(seconds) + "-" + item_name;
}

fs::path to_trash(const fs::path& path) {
  const fs::path& folder = env().trash;
  fs::create_directories(folder);
  // With a slash at the end, filename() would be empty and the entry would be named by its time
  // stamp alone. A lone "/" is kept.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path item(text);
  const fs::path entry = name_claim::move_to_free_name(
      item, folder,
      name_claim::numbered_before_extension(
          entry_name(item.filename().string(), wall_clock::now_seconds())));
  // Reset only after the move, since a scan made before it could put the item back into the cache
  // at its old place.
  shared::reset_scan_cache();
  return entry;
}

Answer delete_document(const std::string& id) {
  if (id.rfind("loc_", 0) != 0)
    return Answer::of(403, Json{{"error", "read_only"},
                                {"message", "Research library files can't be deleted."}});
  const auto path = local_path(id);
  if (!path) return Answer::of(404, Json{{"error", "not_found"}});
  // An id can also lead to a file in a linked folder; only files below the My folder get past this
  // check.
  if (!paths::is_within(real_my_folder(), *path))
    return Answer::of(
        409, Json{{"error", "user_file"},
                  {"message",
                   "This file is in one of your own folders on your computer. Veltrada doesn't "
                   "delete your files; delete it there, or remove that folder from Veltrada."}});
  to_trash(*path);
  return Answer::of(200, Json{{"ok", true}});
}

Answer delete_folder(const std::string& folder_path) {
  // Labels are compared whole, so "/Work/" has to become "Work" to match.
  const std::string path(text::trim_chars(folder_path, "/"));
  // Links are tried first: when a link and a folder of the My folder share a name, the link is
  // removed and the folder stays.
  if (unlink_by_label(path)) {
    shared::reset_scan_cache();
    return Answer::of(200, Json{{"ok", true}, {"unlinked", true}});
  }
  if (const auto real = my_sub_folder(path)) {
    to_trash(*real);
    return Answer::of(200, Json{{"ok", true}});
  }
  // Reached for an empty path, a missing folder, the My folder itself and anything outside it.
  return Answer::of(409, Json{{"error", "user_folder"},
                              {"message", "That folder is on your computer; Veltrada doesn't "
                                          "delete it."}});
}

Result post_document(Request& request, Responder&) {
  const std::string rest(
      text::trim_chars(std::string_view(request.path).substr(kDocumentsPrefix.size()), "/"));
  // A longer path names no document of this route.
  if (rest.find('/') != std::string::npos) return Answer::of(200, Json::object());
  if (!asks_delete(body_object(request))) return Answer::of(200, Json::object());
  // Decoding comes after the slash check, so an encoded slash does not make the id count as a
  // longer path.
  return delete_document(url::percent_decode(rest));
}

Result post_folders(Request& request, Responder&) {
  const Json body = body_object(request);
  if (!asks_delete(body)) return Answer::of(200, Json::object());
  const auto path = body.find("path");
  // A missing path or one that is not a string becomes "", which my_sub_folder turns down.
  return delete_folder(path != body.end() && path->is_string() ? path->get<std::string>() : "");
}

}  // namespace vt::server::trash
