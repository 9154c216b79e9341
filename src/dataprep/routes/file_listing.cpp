// The listing of readable files below the My folder, confined to it.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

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
  };
  std::vector<Entry> entries;
  fs::directory_iterator it(folder, error);
  if (error) return files;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return Json::array();
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind_error;
    if (it->is_directory(kind_error)) {
      entries.push_back({name, it->path(), true});
    } else if (it->is_regular_file(kind_error) && readable_extension(name)) {
      entries.push_back({name, it->path(), false});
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
      std::error_code size_error;
      const auto size = fs::file_size(entry.path, size_error);
      files.push_back(Json{{"name", entry.name}, {"dir", false}, {"path", entry.path.string()},
                           {"size", size_error ? 0 : size}});
    }
  }
  return files;
}

Json get_files(const std::string& query) {
  return Json{{"files", list_readable_files(my_folder(), url::query_value(query, "path"))}};
}

}  // namespace vt::dataprep
