#pragma once
// The video downloader (yt-dlp, at the VT_YTDLP setting) behind four calls: list a channel,
// read a video's details, download a video with its captions, download its audio. It is always
// started with an argument vector (never through a shell), without any configuration file of
// the user's, and with "--" before the link, so that no link is ever read as an option.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::channel {

// A downloader call that failed; the message is the downloader's own error text.
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments that give the browser's Instagram sign-in to the downloader: for an Instagram
// link, "--cookies-from-browser" and the first browser profile folder of the settings that
// exists (a folder whose path holds ":" is never passed, as it would be misread); nothing
// otherwise.
std::vector<std::string> cookie_arguments(std::string_view link);

// The whole argument vector of one call: the program, --no-config, quiet, no warnings, no
// progress, the cookie arguments, `options`, "--" and the link.
std::vector<std::string> downloader_command(const std::vector<std::string>& options,
                                            const std::string& link);

struct Listing {
  std::vector<std::string> links;  // at most the cap, in the listing's order
  std::string name;                // uploader, else channel, else title, else ""
};

// The video links of a channel listing, read flat (entries are not opened one by one).
// Throws DownloadError.
Listing list_entries(const std::string& listing, std::size_t cap, std::string_view shorts_base);

// The details of one video without downloading it. Throws DownloadError.
Json video_info(const std::string& link);

// Downloads the video as `folder`/v.<ext> (the best AVC video-only stream at most 1280 pixels
// high, else any video-only stream that high, else a stream with sound that high, else the
// best) with, when `captions`, its uploaded and automatic English captions in WebVTT. Gives
// the video's details. Throws DownloadError.
Json download_video(const std::string& link, const std::filesystem::path& folder, bool captions);

// Downloads the audio alone as `folder`/a.<ext> (m4a, else any audio-only stream, else the
// best), without captions. Throws DownloadError.
void download_audio(const std::string& link, const std::filesystem::path& folder);

// The format choices and caption languages of the downloads.
inline constexpr const char* kVideoFormats =
    "bv[vcodec^=avc1][height<=1280]/bv[height<=1280]/b[height<=1280]/b";
inline constexpr const char* kAudioFormats = "ba[ext=m4a]/ba/b";
inline constexpr const char* kCaptionLanguages = "en,en-US,en-GB,en-orig";

}  // namespace vt::channel
