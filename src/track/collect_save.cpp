/*
 * Writes staged preview items as files in a destination folder and counts how the requested
 * addresses fared. collect_items reads the stage once, looks each address up in it, then copies
 * the item's PDF or writes a markdown page from the staged text. The name helpers clean and
 * shorten folder names and titles before a free file name is claimed. A failed write is counted
 * and the loop goes on to the next address.
 */
#include "track/collect_save.hpp"

#include <system_error>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "track/preview_text.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"
#include "workspace/name_claim.hpp"

namespace vt::track {
namespace fs = std::filesystem;
namespace claim = server::name_claim;

namespace {

constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kReportTextChars = 6000;
constexpr std::size_t kFolderChars = 60;
constexpr std::size_t kNameBytes = 255;
// Eight bytes set aside in a file name for the number that sets it apart from a name already
// taken.
constexpr std::string_view kLongestNumber = " (99999)";

// The answer points into `stage`, so it stays valid only while that document lives unchanged; null
// when "items" is no array or holds no match.
const Json* staged_item(const Json& stage, const std::string& url) {
  const Json& items = member(stage, "items");
  if (!items.is_array()) return nullptr;
  for (const Json& item : items)
    if (is_flag_set(item, "ok") && member(item, "url").is_string() && item["url"] == url)
      return &item;
  return nullptr;
}

// The staged PDF's real path when it is a regular file inside the stage folder; nothing
// otherwise (a stage file that names any other file is not trusted with it).
std::optional<fs::path> staged_pdf(const Json& item, const fs::path& stage_folder) {
  if (field_text(item, "kind") != "pdf") return std::nullopt;
  const std::string named = field_text(item, "file");
  if (named.empty()) return std::nullopt;
  std::error_code ec;
  // Links and ".." are resolved before the folder test, so the comparison below is between real
  // paths. A file that is gone fails here, which sends the item to the markdown branch.
  const fs::path real = fs::canonical(named, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  const fs::path folder = fs::canonical(stage_folder, ec);
  // The file must lie directly in the stage folder; one in a subfolder is refused too.
  if (ec || real.parent_path() != folder) return std::nullopt;
  return real;
}

std::string markdown_page(const std::string& title, const std::string& url,
                          const std::string& text) {
  return "# " + title + "\n\n*Source: " + url + "*\n\n" + text;
}

}  // namespace

std::string collection_folder_name(std::string_view folder) {
  static constexpr std::string_view kUnsafe = "\\/:*?\"<>|";
  std::string replaced;
  bool in_run = false;
  for (char c : folder) {
    const bool unsafe = kUnsafe.find(c) != std::string_view::npos;
    // Only the first character of an unsafe run adds a space: "a:?b" becomes "a b", while "a: b"
    // keeps its own space and gets two.
    if (unsafe && !in_run) replaced += ' ';
    if (!unsafe) replaced += c;
    in_run = unsafe;
  }
  const auto strip = [](std::string_view s) { return std::string(vt::text::trim_chars(s, " .")); };
  // Stripped a second time because the cut can leave a space or dot at the new end.
  std::string name = strip(utf8::first_chars(strip(utf8::repair(replaced)), kFolderChars));
  return name.empty() ? "Collected" : name;
}

std::string item_file_stem(std::string_view title, std::string_view extension) {
  const std::string stem = safe_name(title, kTitleChars);
  // For ".pdf" this leaves 255 - 8 - 4 = 243 bytes; 80 characters of up to four bytes could need
  // 320, so the character limit alone is not enough. `extension` must be short, as the subtraction
  // is unsigned.
  const std::size_t room = kNameBytes - kLongestNumber.size() - extension.size();
  return vt::text::trim(utf8::first_bytes(stem, room));
}

CollectOutcome collect_items(const std::string& stage, const std::vector<std::string>& urls,
                             const fs::path& dest) {
  CollectOutcome outcome;
  const fs::path folder = stage_dir(kAccount);
  const std::optional<Json> staged = read_stage_file(folder, clean_stage_id(stage));
  if (!staged) {
    outcome.failed = urls.size();
    return outcome;
  }
  for (const std::string& url : urls) {
    const Json* item = staged_item(*staged, url);
    if (!item) {
      ++outcome.failed;
      continue;
    }
    std::string title = field_text(*item, "title");
    if (title.empty()) title = url;
    const std::string text = field_text(*item, "text");
    // Before writing, so that an item whose file cannot be written still reaches the report.
    outcome.texts.push_back({title, url, utf8::first_chars(text, kReportTextChars)});
    // A copy or write that throws fails the item; a PDF that cannot be copied is not retried as
    // markdown.
    try {
      if (const std::optional<fs::path> pdf = staged_pdf(*item, folder)) {
        claim::copy_to_free_name(*pdf, dest,
                                 claim::numbered_before_extension(item_file_stem(title, ".pdf") + ".pdf"));
      } else {
        claim::write_to_free_name(dest,
                                  claim::numbered_before_extension(item_file_stem(title, ".md") + ".md"),
                                  markdown_page(title, url, text));
      }
      ++outcome.saved;
    } catch (const std::exception&) {
      ++outcome.failed;
    }
  }
  return outcome;
}

}  // namespace vt::track
