/*
 * Writes a channel's report files and rebuilds the page that covers all channel folders.
 * website_reports() writes the overview page, the CSV and the first-frames file, then calls
 * write_rollup(), which reads such files back from each folder. The two halves are tied together
 * only by file names, so a name changed on one side must be changed on the other. Failures are
 * reported per step, while the roll-up passes over files it cannot read.
 */
#include "channel/website_reports.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "channel/all_videos_csv.hpp"
#include "channel/analyses_rollup.hpp"
#include "channel/channel_overview.hpp"
#include "channel/channel_run.hpp"
#include "channel/report_html.hpp"
#include "channel/safe_name.hpp"
#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "formats/csv_text.hpp"

namespace vt::channel {
namespace fs = std::filesystem;
namespace {

// Ties a tab of the roll-up page to the report file that fills it: needle is looked for in the
// file's name with case ignored, and key is where the file's text is stored.
struct RollupTab {
  const char* key;
  const char* needle;
};
constexpr std::array<RollupTab, 4> kRollupTabs{{
    {"works", "what works in these videos"},
    {"value", "Value in hooks"},
    {"frames", "Hooks, bodies, CTAs and frames"},
    {"compare", "compared with other creators"},
}};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not read " + path.filename().string() + ".");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Turns CSV text into one record per data row, keyed by the names in the first row.
std::vector<CsvRecord> read_rows(const std::string& text) {
  std::vector<CsvRecord> rows;
  std::vector<std::string> columns;
  bool header = true;
  server::parse_csv(text, ',', [&](server::CsvRow& row) {
    if (header) {
      columns = row;
      // A byte-order mark before the first column name is not part of it.
      if (!columns.empty() && columns[0].rfind("\xEF\xBB\xBF", 0) == 0) columns[0].erase(0, 3);
      header = false;
      return true;
    }
    // A blank line arrives as a row with a single empty field and is no record.
    if (row.size() == 1 && row[0].empty()) return true;
    CsvRecord record;
    // The header sets the shape: a short row gets empty strings for its missing columns, and
    // fields beyond the last column are dropped.
    for (std::size_t i = 0; i < columns.size(); ++i)
      record[columns[i]] = i < row.size() ? row[i] : std::string();
    rows.push_back(std::move(record));
    return true;
  });
  return rows;
}

// Gives 0 when the file's status cannot be read, so a missing time does not stop the roll-up.
std::int64_t modified_seconds(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtime);
}

// The callback runs only after the file is in place; when writing throws, the path is not
// announced.
void write(const fs::path& path, const std::string& text, const OnWritten& written) {
  write_file_atomic(path, text);
  written(path);
}

}  // namespace

fs::path write_rollup(const fs::path& analyses_folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(analyses_folder, ec)) entries.push_back(entry.path());
  // Sorted because directory order is unspecified. The order also decides which picture stays when
  // two channels hold the same video address: the later folder overwrites the earlier.
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<RollupChannel> channels;
  RollupReports reports;
  FirstFrames frames;
  for (const auto& folder : entries) {
    if (!fs::is_directory(folder, ec)) continue;
    const std::string name = folder.filename().string();
    // The CSV marks a folder as a channel. website_reports() builds this file name from its name
    // argument, so the roll-up finds the file only if that equals the folder's own name after
    // safe().
    const fs::path csv = folder / (safe(name, 100) + " - all videos.csv");
    if (!fs::is_regular_file(csv, ec)) continue;
    std::vector<CsvRecord> rows;
    try {
      rows = read_rows(read_text(csv));
    } catch (const std::exception&) {
      // Without a readable table the whole folder is left out, its pages and first frames
      // included.
      continue;
    }
    // A table with a header but no rows adds no channel, though the folder's pages and frames are
    // still collected below.
    if (!rows.empty()) channels.push_back({name, std::move(rows), modified_seconds(csv)});
    std::vector<fs::path> files;
    for (const auto& file : fs::directory_iterator(folder, ec)) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const std::string file_name = file.filename().string();
      // The length test comes first because substr() throws when the start lies past the end, as
      // the wrapped-around subtraction would for a shorter name.
      if (file_name.size() < 5 || file_name.substr(file_name.size() - 5) != ".html") continue;
      const std::string lowered = text::ascii_lower(file_name);
      for (const auto& tab : kRollupTabs) {
        if (lowered.find(text::ascii_lower(tab.needle)) == std::string::npos) continue;
        try {
          // If several files fit one tab, the last in path order is kept.
          reports[name][tab.key] = read_text(file);
        } catch (const std::exception&) {
        }
      }
    }
    try {
      auto parsed = json_io::parse(read_text(folder / ".first-frames.json"));
      if (parsed && parsed->is_object())
        for (const auto& [url, frame] : parsed->items())
          if (frame.is_string()) frames[url] = frame.get<std::string>();
    } catch (const std::exception&) {
      // A missing or unreadable first-frames file adds nothing.
    }
  }
  if (channels.empty()) return {};
  const fs::path page = analyses_folder / kRollupFile;
  write_file_atomic(page, build_from(std::move(channels), reports, frames));
  return page;
}

void website_reports(const std::string& name, const Json& results, const fs::path& channel_folder,
                     const fs::path& analyses_folder, const OnWritten& written,
                     const OnFailed& failed) {
  // Each step stands alone: a page that cannot be made does not keep the others from being
  // written.
  try {
    // No page from overview_page() is not a failure; the step just writes nothing.
    if (auto page = overview_page(name, results))
      write(channel_folder / (name + " - what works in these videos.html"), *page, written);
  } catch (const std::exception& error) {
    failed(std::string("The \"what works\" page failed: ") + error.what());
  }
  try {
    write(channel_folder / (name + " - all videos.csv"), csv_text(results), written);
  } catch (const std::exception& error) {
    failed(std::string("The all-videos table failed: ") + error.what());
  }
  try {
    // Starts as an object so that a run without pictures still writes "{}", which write_rollup()
    // accepts as a file with no entries.
    Json first = Json::object();
    for (const Json& result : results) {
      if (!result.is_object()) continue;
      auto frames = result.find("frames");
      auto url = result.find("url");
      // Results lacking a frames object or a text url are passed over; if a url occurs twice, the
      // later picture wins.
      if (frames == result.end() || !frames->is_object() || url == result.end() || !url->is_string())
        continue;
      auto picture = frames->find("first");
      if (picture != frames->end() && picture->is_string() &&
          is_jpeg_data(picture->get<std::string>()))
        first[url->get<std::string>()] = *picture;
    }
    write(channel_folder / ".first-frames.json", first.dump(), written);
  } catch (const std::exception& error) {
    failed(std::string("The first-frames file failed: ") + error.what());
  }
  try {
    // This step has to come last, since it reads the files the steps above have just written. It
    // saves the page itself, so the callback is called here.
    fs::path page = write_rollup(analyses_folder);
    if (!page.empty()) written(page);
  } catch (const std::exception& error) {
    failed(std::string("The roll-up page failed: ") + error.what());
  }
}

}  // namespace vt::channel
