/*
 * Runs the reading of a single video from link to result, and the listing of a creator's page,
 * against local substitutes. Clips and captions come from a loopback site or from a shell script
 * acting as the downloader, speech from a fixed engine, and labels from a fake Anthropic server.
 * The settings, the speech engine and the server environment are shared by the whole process, so
 * the fixture installs them before each test, and the calls under test pick them up without being
 * passed them. Tests then check the returned JSON, the recorded downloader calls and that the
 * scratch folder ends up empty.
 */
#include "channel/video_reading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "channel/channel_settings.hpp"
#include "channel/speech_to_text.hpp"
#include "channel/video_downloader.hpp"
#include "clip_fixtures.hpp"
#include "support/fake_anthropic.hpp"
#include "support/temp_dir.hpp"
#include "workspace/environment.hpp"

namespace vt::channel {
namespace {

namespace fs = std::filesystem;

// Gives the same two segments for whatever audio it receives, so the expected cues are known
// beforehand. The counter also rises for empty samples, which lets a test tell "speech to text was
// not used" from "it heard nothing".
class FixedEngine : public SpeechEngine {
 public:
  std::vector<SpeechSegment> recognise(const std::vector<float>& samples) override {
    ++calls;
    if (samples.empty()) return {};
    return {{0.3, "Did you know this trick works?"}, {2.1, "Here is the proof."}};
  }
  int calls = 0;
};

class VideoReading : public testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before scratch_is_empty() looks into it, because fs::is_empty
    // reports an error for a missing path.
    fs::create_directories(scratch());
    ChannelSettings settings;
    settings.video_hosts = {"127.0.0.1"};
    settings.ffmpeg = "/usr/bin/ffmpeg";
    settings.tesseract = "/usr/bin/tesseract";
    // No test creates this file. With the fixed engine installed it is not needed; once the engine
    // is removed, its path is expected in the error text.
    settings.whisper_model = dir_ / "no-model.bin";
    settings.scratch_root = scratch();
    install_channel_settings(settings);
    install_speech_engine(engine_);
    anthropic_.accept_key("sk-good");
    server::Environment e;
    e.anthropic = anthropic_.base_url();
    server::initialise(e);
  }
  void TearDown() override {
    // Both are process-wide, so they are put back here; otherwise later tests would run with this
    // fixture's engine and with paths inside a deleted folder.
    install_speech_engine(nullptr);
    install_channel_settings(ChannelSettings{});
  }

  fs::path scratch() const { return dir_ / "scratch"; }
  bool scratch_is_empty() const { return fs::is_empty(scratch()); }

  // A stand-in downloader: records each call's arguments as a line of calls.txt, finds the
  // folder of its -o argument, then runs `body` (a shell script fragment with $dir and $subs,
  // "yes" when captions were asked for).
  void use_stand_in(const std::string& body) {
    const fs::path script = dir_ / "stand-in-yt-dlp";
    // "$*" joins the arguments with spaces, so one run gives one line. The loop keeps the previous
    // argument in prev: after "-o", the value /tmp/j/v.mp4 gives dir=/tmp/j. The log is appended
    // to, so it keeps growing when a test installs a second script.
    test::write_file(script, "#!/bin/sh\necho \"$*\" >> '" + (dir_ / "calls.txt").string() +
                                 "'\nsubs=no; dir=; prev=\nfor a in \"$@\"; do\n"
                                 "  [ \"$prev\" = -o ] && dir=$(dirname \"$a\")\n"
                                 "  [ \"$a\" = --write-subs ] && subs=yes\n  prev=$a\ndone\n" +
                                 body);
    ::chmod(script.c_str(), 0755);
    // Starts from the installed settings and changes only the downloader, which keeps the hosts,
    // tools and scratch folder set by SetUp.
    ChannelSettings settings = channel_settings();
    settings.ytdlp = script.string();
    install_channel_settings(settings);
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream text(test::read_file_or_empty(dir_ / "calls.txt"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  test::TempDir dir_;
  std::shared_ptr<FixedEngine> engine_ = std::make_shared<FixedEngine>();
  test::FakeAnthropic anthropic_;
};

TEST_F(VideoReading, ALoopbackVideoIsReadFromItsCaptionsAndMeasured) {
  test::TempDir media;
  test::LoopbackSite site(test::colour_clip(media.path(), true));
  const std::string link = site.link("/one.html");
  Json result = read(link);
  EXPECT_EQ(result["url"], link);
  EXPECT_EQ(result["cues"], Json::parse(R"([[0.0, "Did you know"], [1.5, "this trick works?"]])"));
  EXPECT_EQ(result["text_source"], "speech");
  EXPECT_FALSE(result["title"].get<std::string>().empty());
  EXPECT_TRUE(result["views"].is_number_integer());
  // The date may be absent, but if given it must have the eight-character form, such as 20240305.
  EXPECT_TRUE(result["upload_date"] == "" || result["upload_date"].get<std::string>().size() == 8);
  const Json& frames = result["frames"];
  EXPECT_EQ(frames["cuts"], Json::parse("[1.5, 2.5]"));
  // The first cue starts at 0.0, which is within the first half second, so the next flag is true.
  EXPECT_EQ(frames["first_word_t"], 0.0);
  EXPECT_EQ(frames["talks_within_05s"], true);
  EXPECT_EQ(engine_->calls, 0) << "captions need no speech to text";
  EXPECT_TRUE(scratch_is_empty()) << "the video's folder is removed";
}

TEST_F(VideoReading, WithoutCaptionsTheAudioIsTranscribed) {
  test::TempDir media;
  test::LoopbackSite site(test::colour_clip(media.path(), true));
  Json result = read(site.link("/silent.html"));
  // The page offers no captions, so exactly one pass through the engine supplies the cues, with
  // the engine's own times unchanged.
  EXPECT_EQ(engine_->calls, 1);
  EXPECT_EQ(result["cues"], Json::parse(R"([[0.3, "Did you know this trick works?"],
                                             [2.1, "Here is the proof."]])"));
  EXPECT_EQ(result["frames"]["first_word_t"], 0.3);
  EXPECT_EQ(result["frames"]["talks_within_05s"], true);

  // Without the model, the video fails with the sentence that says where it belongs.
  install_speech_engine(nullptr);
  try {
    read(site.link("/silent.html"));
    FAIL() << "no error";
  } catch (const SpeechError& error) {
    // SpeechError must name the configured model path, so that the user can see where the file is
    // expected.
    EXPECT_NE(std::string(error.what()).find((dir_ / "no-model.bin").string()), std::string::npos);
  }
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(VideoReading, ASubtitleErrorIsRetriedOnceWithoutCaptions) {
  // Captions fail; the retry gives a video whose container is not measured, and a caption
  // file that the first attempt left.
  use_stand_in(
      "if [ $subs = yes ]; then printf 'WEBVTT\\n\\n00:00:04.000 --> 00:00:05.000\\nlate words\\n' "
      "> \"$dir/v.en.vtt\"; echo 'ERROR: Unable to download video Subtitles' >&2; exit 1; fi\n"
      "echo data > \"$dir/v.flv\"\n"
      "echo '{\"id\": \"abc\", \"title\": \"A title\", \"duration\": 12.5, \"view_count\": 0, "
      "\"play_count\": 77, \"upload_date\": \"20240305\"}'\n");
  // Nothing is fetched from this address, since the script answers in the downloader's place; port
  // 1 needs no listener. The first run has subs=yes, leaves a caption file and exits with 1. The
  // second has subs=no and prints the details.
  Json result = read("http://127.0.0.1:1/video");
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_NE(calls()[0].find("--write-subs --write-auto-subs --sub-langs en,en-US,en-GB,en-orig "
                            "--sub-format vtt -- http://127.0.0.1:1/video"),
            std::string::npos);
  EXPECT_NE(calls()[1].find("--no-write-subs --no-write-auto-subs -- http://127.0.0.1:1/video"),
            std::string::npos);
  EXPECT_EQ(result["id"], "abc");
  EXPECT_EQ(result["title"], "A title");
  EXPECT_EQ(result["dur"], 12.5);
  EXPECT_EQ(result["views"], 77) << "no views: the play count";
  EXPECT_EQ(result["upload_date"], "20240305");
  // The cue comes from the file written by the failed first run: 00:00:04.000 becomes 4.0. The
  // retry therefore must not discard what is already in the folder.
  EXPECT_EQ(result["cues"], Json::parse(R"([[4.0, "late words"]])"));
  EXPECT_EQ(result["frames"], Json::object()) << "an .flv file is not measured";
}

TEST_F(VideoReading, FailuresOfOneVideo) {
  // Any other download error fails the video at once.
  use_stand_in("echo 'ERROR: Video unavailable' >&2; exit 1\n");
  try {
    read("http://127.0.0.1:1/gone");
    FAIL() << "no error";
  } catch (const DownloadError& error) {
    // The "ERROR: " prefix of the downloader's output is removed from the message.
    EXPECT_STREQ(error.what(), "Video unavailable");
  }
  // The error does not mention subtitles, so there is no second attempt.
  EXPECT_EQ(calls().size(), 1u);

  // No captions and no audio: no speech; the details fall back to the link.
  use_stand_in("echo '{}'\n");
  try {
    read("http://127.0.0.1:1/quiet");
    FAIL() << "no error";
  } catch (const VideoError& error) {
    EXPECT_STREQ(error.what(), "no speech");
  }
  // A listed entry on another site, or with white space, is never handed to the downloader.
  const std::size_t before = calls().size();
  // One link for each reason to refuse: a host outside video_hosts, a space inside the link, and a
  // scheme that is not a web address.
  for (const char* link : {"https://www.example.org/v", "http://127.0.0.1:1/a b", "file:///etc/passwd"}) {
    SCOPED_TRACE(link);
    EXPECT_THROW(read(link), VideoError);
  }
  EXPECT_EQ(calls().size(), before);
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(VideoReading, AHandlePageIsListedByItsShortsAndCappedAtFifty) {
  Json entries = Json::array();
  for (int i = 0; i < 60; ++i) entries.push_back({{"url", "id" + std::to_string(i)}});
  test::write_file(dir_ / "listing.json",
                   Json{{"uploader", "The Creator"}, {"entries", entries}}.dump());
  // The script prints all 60 entries whatever --playlist-end says, so the size check below shows
  // that the result is cut to the cap as well, not just the request.
  use_stand_in("cat '" + (dir_ / "listing.json").string() + "'\n");
  // The surrounding spaces and the final slash are dropped before /shorts is added, and a bare
  // entry such as "id0" becomes a full shorts link.
  Listing listing = list_videos("  https://www.youtube.com/@creator/  ");
  EXPECT_EQ(listing.links.size(), kVideoCap);
  EXPECT_EQ(listing.links[0], "https://www.youtube.com/shorts/id0");
  EXPECT_EQ(listing.name, "The Creator");
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_NE(calls()[0].find("--playlist-end 50 -- https://www.youtube.com/@creator/shorts"),
            std::string::npos)
      << calls()[0];
}

TEST(ReadResult, DetailsFallBackToTheLinkAndTheCues) {
  const Cues cues = {{0.5, "a"}, {9.0, "b"}};
  Json result = read_result("http://x/v", Json{{"title", ""}, {"view_count", nullptr}}, cues,
                            Json::object());
  EXPECT_EQ(result["title"], "http://x/v");
  EXPECT_EQ(result["id"], "http://x/v");
  // Without a duration the length is estimated from the cues: the last one starts at 9.0 and the
  // result is 12.0, three seconds later.
  EXPECT_EQ(result["dur"], 12.0);
  EXPECT_EQ(result["views"], 0);
  EXPECT_EQ(result["upload_date"], "");
  Json odd = read_result("http://x/v", Json{{"upload_date", "2024-03-05"}, {"view_count", 12345.0}},
                         cues, Json::object());
  // A date with dashes is not in the eight-digit form, so it becomes empty instead of being
  // converted. The view count 12345.0 is accepted and becomes a whole number.
  EXPECT_EQ(odd["upload_date"], "");
  EXPECT_EQ(odd["views"], 12345);
  EXPECT_EQ(cues_from_json(result["cues"]), cues);

  // The final form adds the beats and drops the transcript fields, which serve only the labelling
  // step.
  Json video = video_result(result, Json::array({Json{{"t", 0.5}, {"type", "ask"}}}));
  EXPECT_FALSE(video.contains("cues"));
  EXPECT_FALSE(video.contains("text_source"));
  EXPECT_EQ(video["beats"].size(), 1u);
}

TEST_F(VideoReading, OneVideoIsReadAndLabelled) {
  test::TempDir media;
  test::LoopbackSite site(test::colour_clip(media.path(), true));
  // The beats are given out of time order, 1.5 before 0, so finding "curiosity" first below shows
  // that they are sorted by time.
  anthropic_.answer_message(
      R"({"beats":[{"t":1.5,"type":"proof","what":"shows it","text":"this trick works?"},
                   {"t":0,"type":"curiosity","what":"asks","text":"Did you know"}]})",
      300, 80);
  TokenCounts counts;
  Json video = one(site.link("/one.html"), "sk-good", counts);
  ASSERT_EQ(video["beats"].size(), 2u);
  EXPECT_EQ(video["beats"][0]["type"], "curiosity");
  EXPECT_FALSE(video.contains("cues"));
  EXPECT_EQ(video["frames"]["cuts"], Json::parse("[1.5, 2.5]"));
  EXPECT_EQ(counts.input, 300);
  EXPECT_EQ(counts.output, 80);
  // Read before the call with the other key, so that back() is the request that was answered with
  // beats.
  Json sent = Json::parse(anthropic_.requests().back().body);
  const std::string content = sent["messages"][0]["content"];
  EXPECT_NE(content.find("TRANSCRIPT (seconds | words):\n0.0 | Did you know\n1.5 | this trick works?"),
            std::string::npos);
  // The fake was told to accept only sk-good; another key must surface as LabelError, not as a
  // video without beats.
  EXPECT_THROW(one(site.link("/one.html"), "sk-bad", counts), LabelError);
}

}  // namespace
}  // namespace vt::channel
