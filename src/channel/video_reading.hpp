#pragma once
// Reading one video on this computer: download it with its captions into a private folder
// that is removed afterwards, take its words from the captions or else from its audio, and
// measure its frames; then, for the user's own reports, label its beats with Claude.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "channel/beat_labels.hpp"
#include "channel/video_downloader.hpp"
#include "channel/vtt_cues.hpp"
#include "common/json.hpp"

namespace vt::channel {

// The most videos taken from one channel listing.
inline constexpr std::size_t kVideoCap = 50;

// A video that cannot be read: refused link, failed download, no words, failed measure.
class VideoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The frame-measure record of a video file with, when it is not empty and a first-word time
// is given, `first_word_t` and `talks_within_05s` (words within 0.5 s).
Json measure(const std::filesystem::path& video, std::optional<double> first_word_t);

// Cues as the read result holds them: [[start, text], ...], and back.
Json cues_json(const Cues& cues);
Cues cues_from_json(const Json& list);

// The read result of a video from the downloader's details: `url`, `title` (else the link),
// `id` (else the link), `dur` (the site's duration, else the last cue's start + 3), `views`
// (views, else plays, else 0), `upload_date` (eight digits, else ""), `cues`, `frames` and
// `text_source` "speech".
Json read_result(const std::string& link, const Json& details, const Cues& cues, Json frames);

// The video result of own mode: the read result without `cues` and `text_source`, with
// `beats`.
Json video_result(Json read_result, Json beats);

// The video links (at most kVideoCap) and the channel name of a channel or profile link,
// listed by its listing link (listing_link()). Throws DownloadError.
Listing list_videos(const std::string& link);

// Reads one video. The link is checked again first (a listing's entries come from outside).
// A download error about subtitles is retried once without captions; without captions the
// audio is downloaded and transcribed. Throws VideoError ("no speech" when no words were
// found), SpeechError or DownloadError.
Json read(const std::string& link);

// Reads one video and labels its beats with Claude, adding to the run's token counts. Throws
// as read() does, and LabelError.
Json one(const std::string& link, const std::string& claude_key, TokenCounts& counts);

}  // namespace vt::channel
