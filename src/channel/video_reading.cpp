/*
 * Turns one video link into a JSON result. read() checks the link, downloads into a scratch
 * folder, finds the files there by name and takes cues from a caption file, or failing that from
 * transcribed audio. It then measures the video's frames and lets read_result() merge everything
 * with the downloader's details. one() builds on read(): it labels the cues and swaps them for the
 * beats. The helpers at the top depend on the downloaded files' names, where the video starts with
 * "v." and the audio with "a.".
 */
#include "channel/video_reading.hpp"

#include <algorithm>
#include <vector>

#include "channel/channel_settings.hpp"
#include "channel/frames_one.hpp"
#include "channel/scratch_folder.hpp"
#include "channel/speech_to_text.hpp"
#include "channel/video_links.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"

namespace vt::channel {
namespace {

namespace fs = std::filesystem;

// The folder's file names in name order.
std::vector<std::string> names_in(const fs::path& folder) {
  // A folder that cannot be opened gives an empty list, because the iterator reports through the
  // error code instead of throwing.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the callers below pick the same file each time
  // when several fit.
  std::sort(names.begin(), names.end());
  return names;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Accepts just "v" plus one of the four extensions, whose case may vary: "v.MP4" fits, while
// "v.f1.mp4" and "v.mp4.part" do not. If several fit, name order decides, not the order of the
// extension list, so "v.mkv" wins over "v.mp4".
std::optional<fs::path> video_file_in(const fs::path& folder) {
  for (const std::string& name : names_in(folder)) {
    if (name.rfind("v.", 0) != 0) continue;
    for (const char* extension : {".mp4", ".webm", ".mkv", ".mov"}) {
      if (vt::text::ascii_lower(name) == std::string("v") + extension) return folder / name;
    }
  }
  return std::nullopt;
}

// The first name in name order with this start and end. An empty start or end fits every name,
// which is how read() finds a caption file by ".vtt" alone.
std::optional<fs::path> file_starting(const fs::path& folder, const std::string& start,
                                      const std::string& end = "") {
  for (const std::string& name : names_in(folder)) {
    if (name.rfind(start, 0) == 0 && ends_with(name, end)) return folder / name;
  }
  return std::nullopt;
}

// A count of the site's that is set and not 0, as a whole number.
std::optional<long long> count_member(const Json& record, const char* key) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  // Written as a negation so that NaN is refused too. The upper bound stays below the largest long
  // long (about 9.22e18), so the cast cannot overflow.
  if (!(value > 0) || value > 9e18) return std::nullopt;
  return static_cast<long long>(value);
}

// Checks the shape only, not the calendar: "99999999" passes, "2024-01-02" does not.
bool is_eight_digits(const std::string& text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
           return c >= '0' && c <= '9';
         });
}

}  // namespace

Json measure(const fs::path& video, std::optional<double> first_word_t) {
  Json record = frames_one::measure(video);
  if (!record.empty() && first_word_t) {
    record["first_word_t"] = *first_word_t;
    record["talks_within_05s"] = *first_word_t <= 0.5;
  }
  return record;
}

Json cues_json(const Cues& cues) {
  Json list = Json::array();
  for (const Cue& cue : cues) list.push_back(Json::array({cue.start, cue.text}));
  return list;
}

Cues cues_from_json(const Json& list) {
  Cues cues;
  if (!list.is_array()) return cues;
  for (const Json& pair : list) {
    // Pairs of any other shape are skipped without an error, so the result may hold fewer cues
    // than the list.
    if (pair.is_array() && pair.size() == 2 && pair[0].is_number() && pair[1].is_string()) {
      cues.push_back({pair[0].get<double>(), pair[1].get<std::string>()});
    }
  }
  return cues;
}

Json read_result(const std::string& link, const Json& details, const Cues& cues, Json frames) {
  std::string title = json_io::text_member(details, "title");
  std::string id = json_io::text_member(details, "id");
  // The fallback for a missing or non-positive site duration: a last cue at 12.5 gives 15.5, and
  // no cues give 3.
  double duration = cues.empty() ? 3.0 : cues.back().start + 3.0;
  if (auto found = details.find("duration");
      found != details.end() && found->is_number() && found->get<double>() > 0) {
    duration = found->get<double>();
  }
  // A view_count of 0 counts as unset, so 0 views with a play_count of 1200 gives 1200.
  long long views = count_member(details, "view_count")
                        .value_or(count_member(details, "play_count").value_or(0));
  std::string date = json_io::text_member(details, "upload_date");
  Json result = Json::object();
  result["url"] = link;
  result["title"] = title.empty() ? link : title;
  result["id"] = id.empty() ? link : id;
  result["dur"] = duration;
  result["views"] = views;
  result["upload_date"] = is_eight_digits(date) ? date : "";
  result["cues"] = cues_json(cues);
  result["frames"] = std::move(frames);
  result["text_source"] = "speech";
  return result;
}

Json video_result(Json read, Json beats) {
  read.erase("cues");
  read.erase("text_source");
  read["beats"] = std::move(beats);
  return read;
}

Listing list_videos(const std::string& link) {
  return list_entries(listing_link(link), kVideoCap, channel_settings().shorts_base);
}

Json read(const std::string& link) {
  if (!is_accepted_link(link)) throw VideoError("not a video link this program reads");
  // Everything below reads files from this folder, so it has to outlive the measuring and
  // transcribing.
  ScratchFolder folder;
  Json details;
  try {
    details = download_video(link, folder.path(), true);
  } catch (const DownloadError& error) {
    // The error's text is the only sign that captions were the cause; any other download error
    // goes on to the caller unchanged.
    if (vt::text::ascii_lower(error.what()).find("subtitle") == std::string::npos) throw;
    details = download_video(link, folder.path(), false);
  }
  Cues cues;
  if (auto captions = file_starting(folder.path(), "", ".vtt")) cues = vtt_cues(*captions);
  const std::optional<fs::path> video = video_file_in(folder.path());
  // Also reached when a caption file exists but yields no cues, not just when there is none.
  if (cues.empty()) {
    download_audio(link, folder.path());
    if (auto audio = file_starting(folder.path(), "a.")) cues = transcribe(*audio);
  }
  // Past this point cues has at least one entry, which cues.front() below relies on.
  if (cues.empty()) throw VideoError("no speech");
  // A missing video file is no failure: the words are still reported, with an empty frames object.
  Json frames = video ? measure(*video, cues.front().start) : Json::object();
  return read_result(link, details, cues, std::move(frames));
}

Json one(const std::string& link, const std::string& claude_key, TokenCounts& counts) {
  Json read_video = read(link);
  // The cues must be taken out before video_result(), which erases them from the record it is
  // given.
  Json beats = label(cues_from_json(read_video["cues"]), claude_key, counts);
  return video_result(std::move(read_video), std::move(beats));
}

}  // namespace vt::channel
