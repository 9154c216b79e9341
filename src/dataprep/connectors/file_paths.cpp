#include "dataprep/connectors/file_paths.hpp"

#include <pwd.h>

#include <cstdlib>
#include <map>
#include <system_error>

#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/store/store_folder.hpp"

namespace vt::dataprep::connectors {

namespace fs = std::filesystem;

namespace {

// "~" and "~/x" name the user's home directory, "~name/x" that user's.
std::string expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const auto slash = path.find('/');
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string base;
  if (user.empty()) {
    const char* env = std::getenv("HOME");
    if (env != nullptr && *env != '\0') {
      base = env;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr) {
      base = entry->pw_dir;
    }
  } else if (const passwd* entry = getpwnam(user.c_str()); entry != nullptr) {
    base = entry->pw_dir;
  }
  if (base.empty()) return path;
  return slash == std::string::npos ? base : base + path.substr(slash);
}

bool is_existing_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

fs::path home() { return home_folder(); }

fs::path resolve(const std::string& path, bool must_exist) {
  const fs::path expanded = expand_user(path);
  if (expanded.empty() || expanded.is_absolute()) return expanded;
  const fs::path in_home = home() / expanded;
  if (!must_exist || is_existing_file(in_home)) return in_home;
  const fs::path in_my_folder = home() / "My Veltrada" / expanded;
  return is_existing_file(in_my_folder) ? in_my_folder : in_home;
}

std::string kind_of(const fs::path& path, const Json& format) {
  std::string word = text::ascii_lower(text::trim_view(format.is_null() ? std::string() : text_form(format)));
  if (word.empty()) {
    const std::string extension = path.extension().string();
    word = text::ascii_lower(text::trim_view(extension.empty() ? extension : extension.substr(1)));
  }
  static const std::map<std::string, std::string> kinds = {
      {"csv", "csv"},         {"tsv", "csv"},     {"txt", "csv"},  {"ndjson", "ndjson"}, {"jsonl", "ndjson"},
      {"json", "json"},       {"parquet", "parquet"}, {"pq", "parquet"}, {"xlsx", "xlsx"}, {"xlsm", "xlsx"},
      {"xls", "xlsx"}};
  if (word.empty()) return "csv";
  const auto found = kinds.find(word);
  return found == kinds.end() ? word : found->second;
}

void fail_unknown_kind(const std::string& kind) {
  throw StepError("Unknown file type " + repr_text(Json(kind)) + ". Use CSV, Excel, JSON or Parquet.");
}

}  // namespace vt::dataprep::connectors
