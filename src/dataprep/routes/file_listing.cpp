// The listing of readable files below the My folder, confined to it.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "common/folder_listing.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/routes/route_parts.hpp"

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

}  // namespace

Json list_readable_files(const fs::path& my_folder, const std::optional<std::string>& path) {
  Json files = Json::array();
  std::error_code error;
  const fs::path root = fs::canonical(my_folder, error);
  if (error) return files;
  // Real paths on both sides, compared exactly: "My Veltrada2" is not inside "My Veltrada",
  // and on a case-sensitive file system neither is "my veltrada".
  const fs::path folder = path ? fs::canonical(root / *path, error) : root;
  if (error || !(folder == root || paths::is_within(root, folder)) || !fs::is_directory(folder, error)) return files;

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
      files.push_back(Json{{"name", entry.name}, {"dir", true}, {"path", relative_text(root, entry.path)}});
    } else {
      files.push_back(Json{{"name", entry.name}, {"dir", false}, {"path", entry.path.string()},
                           {"size", entry.size}});
    }
  }
  return files;
}

Json get_files(const std::string& query) {
  return Json{{"files", list_readable_files(my_folder(), url::query_value(query, "path"))}};
}

}  // namespace vt::dataprep
