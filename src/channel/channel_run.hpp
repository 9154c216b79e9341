#pragma once
// The channel analysis run: one background run at a time that reads every video of a pasted
// channel or video link and, in own mode, has each labelled and writes the channel's report
// pages, CSV files and the roll-up into "My video analyses"; in plan mode hands what was read
// to the vendor web service. Its progress is a status record the page reads.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "channel/beat_labels.hpp"
#include "common/json.hpp"

namespace vt::channel {

inline constexpr int kCap = 50;
inline constexpr double kPriceIn = 0.1;   // dollars per million input tokens
inline constexpr double kPriceOut = 0.5;  // dollars per million output tokens
inline constexpr const char* kAnalysesFolder = "My video analyses";
inline constexpr const char* kRollupFile = "My video analyses - roll-up dashboard.html";
inline constexpr const char* kReferencePath = "/qvl/public/research/creator-reference.json";
inline constexpr const char* kIngestPath = "/qvl/public/research/analyze/ingest";

// The reading of videos: link kind, listing, reading one video, and reading and labelling one.
// Each throws std::exception with a readable text on failure.
struct VideoReader {
  std::function<bool(const std::string& link)> is_channel;
  // (video links, channel name); at most kCap links.
  std::function<std::pair<std::vector<std::string>, std::string>(const std::string& link)>
      list_videos;
  std::function<Json(const std::string& link)> read;  // plan mode
  std::function<Json(const std::string& link, const std::string& claude_key, TokenCounts& tokens)>
      one;  // own mode
};

// Installs the reader the runs use (tests install stand-ins); without one, the runs read with
// the downloader, the speech engine and Claude (default_video_reader).
void set_video_reader(VideoReader reader);
VideoReader default_video_reader();

// The comparison pages (file name → page) of a channel's results against the creator
// reference; throws when the reference lacks what the pages need. Without one installed (or
// after installing nullptr) the run uses compare_build.
using ComparisonBuilder = std::function<std::vector<std::pair<std::string, std::string>>(
    const std::string& name, const Json& results, const Json& reference)>;
void set_comparison_builder(ComparisonBuilder builder);

// What a run works with besides the link and the mode.
struct RunSettings {
  std::string claude_key;
  std::string account_key;
  std::filesystem::path my_folder;
  std::string remote;         // the vendor web service of the plan-mode hand-off
  std::string reference_url;  // the creator reference file
};

// The start request: (HTTP status, answer). Checks the link and the keys, takes the run slot
// and starts the run thread.
std::pair<int, Json> ch_start(const std::string& link, const std::string& mode);

// The state the page reads: the status record without `files`, with `docs` (the written pages
// and their document ids), `per_video` and `cap`.
Json ch_state();

// The whole run, on the calling thread (the body of the run thread).
void run(const std::string& link, const std::string& mode, const RunSettings& settings);

// Waits until no run holds the slot; false when `limit` passed first.
bool wait_for_run(std::chrono::milliseconds limit);

}  // namespace vt::channel
