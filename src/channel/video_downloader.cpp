/*
 * Turns a request for a listing, a video's details, a video or its audio into one yt-dlp run and
 * reads the answer from what the run printed. The public calls hand their options to
 * run_downloader, which has the argument vector built, waits under a time limit and throws
 * DownloadError on failure, so the code after it sees only runs that ended with status 0. The
 * listing, details and video calls then pick their JSON out of the output with last_json_object,
 * while the audio call leaves just the file in the folder.
 */
#include "channel/video_downloader.hpp"

#include <system_error>

#include "channel/channel_settings.hpp"
#include "channel/video_links.hpp"
#include "common/json_io.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::channel {
namespace {

// Also the limit for reading one video's details, as neither call fetches media.
constexpr double kListingSeconds = 300;
constexpr double kDownloadSeconds = 1200;
constexpr std::size_t kErrorChars = 600;

// The downloader's own error lines ("ERROR: ..."), else all it wrote, else its exit status.
std::string error_text(const process::ProgramRun& run) {
  std::string errors = utf8::repair(run.errors);
  std::string found;
  for (std::string_view piece : vt::text::split_view(errors, '\n')) {
    std::string_view line = vt::text::trim_view(piece);
    // Several error lines join into one message: "ERROR: a", "WARNING: b", "ERROR: c" gives "a c".
    if (line.rfind("ERROR:", 0) == 0) {
      if (!found.empty()) found += ' ';
      found += vt::text::trim(line.substr(6));
    }
  }
  if (found.empty()) found = vt::text::collapse_space(errors);
  // A timeout replaces any text found above, since what a cut-off run wrote need not tell why it
  // ended.
  if (run.timed_out) found = "the video downloader took too long";
  if (found.empty()) found = "the video downloader ended with status " + std::to_string(run.exit_status);
  return utf8::first_chars(found, kErrorChars);
}

process::ProgramRun run_downloader(const std::vector<std::string>& options,
                                   const std::string& link, double limit_s) {
  const std::vector<std::string> argv = downloader_command(options, link);
  // The error stream has to be kept here, as error_text builds the exception's message from it.
  std::optional<process::ProgramRun> run = process::run_for_output(argv, limit_s, process::Errors::keep);
  if (!run) {
    throw DownloadError("the video downloader \"" + argv[0] +
                        "\" could not be started: install yt-dlp or set VT_YTDLP to its path");
  }
  if (run->exit_status != 0 || run->timed_out) throw DownloadError(error_text(*run));
  return std::move(*run);
}

// The last line of the output that is a JSON object: the details printed for the video.
Json last_json_object(const std::string& output) {
  // Walks the lines from the end backwards. For "a\n{}\n" (5 characters) the first pass finds the
  // empty piece after the last newline, the second has end 4 and start 2 and parses "{}". A line
  // that starts with "{" but does not parse is passed over, and output without an object gives an
  // empty object, not an error.
  std::size_t end = output.size();
  while (end > 0) {
    std::size_t start = output.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string_view line = vt::text::trim_view(std::string_view(output).substr(start, end - start));
    if (!line.empty() && line.front() == '{') {
      if (auto parsed = json_io::parse(line); parsed && parsed->is_object()) return *parsed;
    }
    // Without this stop, start - 1 would wrap around to a huge value once the first line is done.
    if (start == 0) break;
    end = start - 1;
  }
  return Json::object();
}

}  // namespace

std::vector<std::string> cookie_arguments(std::string_view link) {
  if (vt::text::ascii_lower(link).find("instagram.com") == std::string::npos) return {};
  for (const CookieProfile& profile : channel_settings().cookie_profiles) {
    const std::string folder = profile.folder.string();
    // With the error code, a folder that can't be examined counts as no directory instead of
    // throwing, and the next profile is tried.
    std::error_code error;
    if (folder.find(':') != std::string::npos || !std::filesystem::is_directory(folder, error)) {
      continue;
    }
    return {"--cookies-from-browser", profile.browser + ":" + folder};
  }
  return {};
}

std::vector<std::string> downloader_command(const std::vector<std::string>& options,
                                            const std::string& link) {
  // The program stays first: run_downloader names argv[0] when it can't be started.
  std::vector<std::string> argv = {channel_settings().ytdlp, "--no-config", "--quiet",
                                   "--no-warnings", "--no-progress"};
  for (std::string& argument : cookie_arguments(link)) argv.push_back(std::move(argument));
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.push_back(link);
  return argv;
}

Listing list_entries(const std::string& listing, std::size_t cap, std::string_view shorts_base) {
  // The cap is given to the downloader too, so it stops reading a long channel early. Entries
  // without a usable link are not made up for by later ones, so the result can hold fewer links
  // than the cap.
  process::ProgramRun run = run_downloader(
      {"--dump-single-json", "--flat-playlist", "--playlist-end", std::to_string(cap)}, listing,
      kListingSeconds);
  Json answer = last_json_object(run.output);
  Listing result;
  for (const char* key : {"uploader", "channel", "title"}) {
    result.name = json_io::text_member(answer, key);
    if (!result.name.empty()) break;
  }
  auto entries = answer.find("entries");
  // An answer without an entry list is no failure: the caller gets the name, if there is one, and
  // no links.
  if (entries == answer.end() || !entries->is_array()) return result;
  for (const Json& entry : *entries) {
    if (result.links.size() >= cap) break;
    if (auto link = entry_link(entry, listing, shorts_base)) result.links.push_back(*link);
  }
  return result;
}

Json video_info(const std::string& link) {
  process::ProgramRun run =
      run_downloader({"--dump-json", "--no-playlist"}, link, kListingSeconds);
  return last_json_object(run.output);
}

Json download_video(const std::string& link, const std::filesystem::path& folder, bool captions) {
  // --dump-json alone only simulates; --no-simulate makes the same run download the file as well
  // as print its details.
  std::vector<std::string> options = {"--dump-json", "--no-simulate", "--no-playlist",
                                      "-f", kVideoFormats,
                                      "-o", (folder / "v.%(ext)s").string()};
  if (captions) {
    options.insert(options.end(), {"--write-subs", "--write-auto-subs", "--sub-langs",
                                   kCaptionLanguages, "--sub-format", "vtt"});
  } else {
    options.insert(options.end(), {"--no-write-subs", "--no-write-auto-subs"});
  }
  return last_json_object(run_downloader(options, link, kDownloadSeconds).output);
}

// The printed output is dropped, so failure shows only as the exception. The "a" stem differs from
// the "v" of download_video, which lets both use one folder.
void download_audio(const std::string& link, const std::filesystem::path& folder) {
  run_downloader({"--no-playlist", "-f", kAudioFormats, "-o", (folder / "a.%(ext)s").string(),
                  "--no-write-subs", "--no-write-auto-subs"},
                 link, kDownloadSeconds);
}

}  // namespace vt::channel
