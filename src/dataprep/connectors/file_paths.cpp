/*
 * Turns the path and format settings of a file step into a full path and a kind word. resolve
 * settles where the file lies, looking at the disk only for relative paths that must exist.
 * kind_of then names the format, and a caller with no branch for that word ends in
 * fail_unknown_kind.
 */
#include "dataprep/connectors/file_paths.hpp"

#include <map>
#include <system_error>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/store/store_folder.hpp"
#include "workspace/my_folder.hpp"

namespace vt::dataprep::connectors {

namespace fs = std::filesystem;

namespace {

// Directories do not count, and the error_code form makes a failed lookup false instead of an
// exception.
bool is_existing_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

fs::path home() { return home_folder(); }

fs::path resolve(const std::string& path, bool must_exist) {
  // "~" and "~/x" name the user's home directory, "~name/x" that user's.
  const fs::path expanded = paths::expand_tilde(path, paths::TildeUsers::any);
  if (expanded.empty() || expanded.is_absolute()) return expanded;
  const fs::path in_home = home() / expanded;
  // When neither folder holds the file, the path in the home folder is returned, so a caller must
  // still handle a missing file.
  if (!must_exist || is_existing_file(in_home)) return in_home;
  const fs::path in_my_folder = server::my_folder_in(home()) / expanded;
  return is_existing_file(in_my_folder) ? in_my_folder : in_home;
}

// A blank format counts as none. Case and outer spaces are ignored, so " XLSX " gives xlsx, and
// "sales.TSV" without a format gives csv.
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
  // An unlisted word is passed on so that the error sentence can show it.
  return found == kinds.end() ? word : found->second;
}

void fail_unknown_kind(const std::string& kind) {
  throw StepError("Unknown file type " + repr_text(Json(kind)) + ". Use CSV, Excel, JSON or Parquet.");
}

}  // namespace vt::dataprep::connectors
