#pragma once
// Deleting documents and folders without destroying anything: items of the My folder move
// into the trash folder of the home folder, a linked folder is only unlinked, and files of the
// user's own linked folders and research library documents are refused. Safe from any thread.
#include <filesystem>
#include <string>

#include "http/http_types.hpp"

namespace vt::server::trash {

namespace fs = std::filesystem;

// The trash entry name of an item at a local time: "YYYYmmdd-HHMMSS-" and the item's name.
std::string entry_name(const std::string& item_name, double seconds);

// Moves a file or folder into the trash under its time-stamped name, " (2)", " (3)" ... before
// the extension when that is taken (an earlier entry is never overwritten), copying across
// file systems; resets the scan cache and returns the entry's path. Throws on failure, when
// the item stays where it was.
fs::path to_trash(const fs::path& path);

// The answers of deleting a document by id and a folder by the path the scan lists.
Answer delete_document(const std::string& id);
Answer delete_folder(const std::string& folder_path);

// POST /qvl/warehouse/documents/<id> with {"op": "delete"}.
Result post_document(Request& request, Responder& out);
// POST /qvl/warehouse/folders with {"op": "delete", "path"}.
Result post_folders(Request& request, Responder& out);

}  // namespace vt::server::trash
