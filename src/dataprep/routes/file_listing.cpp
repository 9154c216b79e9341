// The listing of readable files below the My folder and the linked folders, confined to them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

#include "common/folder_listing.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "workspace/linked_folders.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntries = 500;

bool readable_extension(const std::string& name) {
  static const std::set<std::string> kinds = {"csv", "tsv", "txt", "json", "jsonl", "ndjson", "parquet", "xlsx", "xlsm"};
  const auto dot = name.rfind('.');
  return dot != std::string::npos && kinds.count(text::ascii_lower(name.substr(dot + 1))) > 0;
}

std::string relative_text(const fs::path& root, const fs::path& path) {
  return path.lexically_relative(root).generic_string();
}

// The entries of one folder; a sub-folder's `path` is what `folder_path` makes of it.
Json list_folder(const fs::path& folder, const std::function<std::string(const fs::path&)>& folder_path) {
  Json files = Json::array();
  struct Entry {
    std::string name;
    fs::path path;
    bool dir;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  const auto listing = files::FolderListing::open(folder);
  if (!listing) return files;
  for (const auto& item : listing->entries()) {
    const std::string& name = item.name;
    if (name.empty() || name[0] == '.') continue;
    // Links are followed: a link to a folder lists as a folder, one to a file as that file.
    const auto st = listing->status(name, true);
    if (!st) continue;
    if (S_ISDIR(st->st_mode)) {
      entries.push_back({name, folder / name, true, 0});
    } else if (S_ISREG(st->st_mode) && readable_extension(name)) {
      entries.push_back({name, folder / name, false, static_cast<std::uint64_t>(st->st_size)});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const auto la = text::ascii_lower(a.name), lb = text::ascii_lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  for (const auto& entry : entries) {
    if (files.size() >= kMaxEntries) break;
    if (entry.dir) {
      files.push_back(Json{{"name", entry.name}, {"dir", true}, {"path", folder_path(entry.path)}});
    } else {
      files.push_back(Json{{"name", entry.name}, {"dir", false}, {"path", entry.path.string()},
                           {"size", entry.size}});
    }
  }
  return files;
}

}  // namespace

Json list_readable_files(const fs::path& my_folder, const std::optional<std::string>& path,
                         const std::vector<LinkedFolder>& linked) {
  std::error_code error;
  const fs::path root = fs::canonical(my_folder, error);
  if (error) return Json::array();
  // A full path names a folder inside a linked folder; its sub-folders keep full paths.
  if (path && !path->empty() && path->front() == '/') {
    const fs::path folder = fs::canonical(*path, error);
    if (error || !fs::is_directory(folder, error)) return Json::array();
    for (const auto& link : linked) {
      if (folder == link.path || paths::is_within(link.path, folder))
        return list_folder(folder, [](const fs::path& p) { return p.string(); });
    }
    return Json::array();
  }
  // Real paths on both sides, compared exactly: "My Veltrada2" is not inside "My Veltrada",
  // and on a case-sensitive file system neither is "my veltrada".
  const fs::path folder = path ? fs::canonical(root / *path, error) : root;
  if (error || !(folder == root || paths::is_within(root, folder)) || !fs::is_directory(folder, error))
    return Json::array();
  Json files = list_folder(folder, [&](const fs::path& p) { return relative_text(root, p); });
  // The top of the listing also offers the linked folders, after the My folder's own entries.
  if (!path) {
    for (const auto& link : linked) {
      if (link.path == root || paths::is_within(root, link.path)) continue;
      files.push_back(Json{{"name", link.label}, {"dir", true}, {"path", link.path.string()},
                           {"linked", true}});
    }
  }
  return files;
}

Json get_files(const std::string& query) {
  return Json{{"files", list_readable_files(my_folder(), url::query_value(query, "path"),
                                            server::linked_folders())}};
}

}  // namespace vt::dataprep
