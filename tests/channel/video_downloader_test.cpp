/*
 * Checks the calls made to the external downloader program and what is read back from it. Most
 * tests replace the program through the settings with a small shell script that records its
 * arguments and prints a prepared answer, or that fails with error text. This shows the exact
 * command line and the parsing without any network. The last two tests run the configured default
 * program against pages served on the loopback address, which the fixture adds as the allowed
 * host. Settings are shared by the process, so they are reset after each test.
 */
#include "channel/video_downloader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "channel/channel_settings.hpp"
#include "channel/vtt_cues.hpp"
#include "clip_fixtures.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace vt::channel {
namespace {

namespace fs = std::filesystem;

class VideoDownloader : public testing::Test {
 protected:
  void SetUp() override {
    ChannelSettings settings;
    settings.video_hosts = {"127.0.0.1"};
    // Neither folder exists at first. "no-chrome" is not created by any test, so a search in this
    // order has to pass over it to reach chromium.
    settings.cookie_profiles = {{"chrome", dir_ / "no-chrome"}, {"chromium", dir_ / "chromium"}};
    install_channel_settings(settings);
  }
  void TearDown() override { install_channel_settings(ChannelSettings{}); }

  // A stand-in downloader that writes each argument on a line of args.txt and prints `answer`.
  void use_recording_downloader(const std::string& answer) {
    const fs::path script = dir_ / "fake-yt-dlp";
    // The answer lives in a file of its own, so its quotes need no escaping inside the script.
    test::write_file(dir_ / "answer.json", answer);
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args.txt").string() +
                                 "'\ncat '" + (dir_ / "answer.json").string() + "'\n");
    ::chmod(script.c_str(), 0755);
    // Starts from the current settings, so the hosts and profiles from SetUp stay in force.
    ChannelSettings settings = channel_settings();
    settings.ytdlp = script.string();
    install_channel_settings(settings);
  }
  // Needs a downloader call first, as the script creates the file when it runs; a later call
  // overwrites it.
  std::string recorded_arguments() { return test::read_file(dir_ / "args.txt"); }

  test::TempDir dir_;
};

TEST_F(VideoDownloader, EveryCallReadsNoConfigurationAndEndsWithTheLinkAfterDoubleDash) {
  use_recording_downloader("{\"title\": \"t\"}\n");
  // A link shaped like an option. After the double dash a program reads it as a plain argument,
  // not as an instruction.
  const std::string hostile = "--exec=touch /tmp/vt-owned";
  EXPECT_EQ(video_info(hostile)["title"], "t");
  // The whole list is compared, order included, so an option added to this call or moved behind
  // the dashes shows up here.
  EXPECT_EQ(recorded_arguments(),
            "--no-config\n--quiet\n--no-warnings\n--no-progress\n--dump-json\n--no-playlist\n--\n" +
                hostile + "\n");
  EXPECT_FALSE(fs::exists("/tmp/vt-owned"));
}

TEST_F(VideoDownloader, InstagramLinksCarryAnExistingBrowserProfileOnly) {
  const std::string post = "https://www.instagram.com/p/abc/";
  EXPECT_TRUE(cookie_arguments(post).empty()) << "no profile folder exists yet";
  fs::create_directories(dir_ / "chromium");
  // The missing first profile is skipped and the next existing one is used, written as browser
  // name, colon and folder.
  EXPECT_EQ(cookie_arguments(post), (std::vector<std::string>{
                                        "--cookies-from-browser",
                                        "chromium:" + (dir_ / "chromium").string()}));
  // The chromium folder exists by now, so the empty result comes from the site and not from a
  // missing profile.
  EXPECT_TRUE(cookie_arguments("https://www.tiktok.com/@a/video/1").empty());
  // A folder whose path holds ":" would be read as browser:profile:container: never passed.
  ChannelSettings settings = channel_settings();
  fs::create_directories(dir_ / "odd:name");
  settings.cookie_profiles = {{"chrome", dir_ / "odd:name"}};
  install_channel_settings(settings);
  EXPECT_TRUE(cookie_arguments(post).empty());
}

TEST_F(VideoDownloader, ListingKeepsTheCapAndNamesTheChannel) {
  Json entries = Json::array();
  // The entries carry bare ids, v0 to v59, which must be joined to the shorts address passed to
  // list_entries().
  for (int i = 0; i < 60; ++i) entries.push_back({{"id", "v" + std::to_string(i)}, {"url", "v" + std::to_string(i)}});
  entries.push_back({{"title", "no link"}});
  use_recording_downloader(
      Json{{"_type", "playlist"}, {"channel", "Chan"}, {"title", "T"}, {"entries", entries}}.dump());
  Listing listing = list_entries("https://www.youtube.com/@chan/shorts", 50,
                                 "https://www.youtube.com/shorts/");
  // The script prints all 61 entries whatever limit it is given, so the 50 shows that
  // list_entries() cuts the list itself and does not rely on --playlist-end.
  ASSERT_EQ(listing.links.size(), 50u);
  EXPECT_EQ(listing.links.front(), "https://www.youtube.com/shorts/v0");
  // The answer has both a channel and a title; the channel's name is preferred.
  EXPECT_EQ(listing.name, "Chan");
  EXPECT_NE(recorded_arguments().find("--flat-playlist\n--playlist-end\n50\n--\n"),
            std::string::npos);
}

TEST_F(VideoDownloader, AFailureCarriesTheDownloadersErrorText) {
  const fs::path script = dir_ / "failing-yt-dlp";
  test::write_file(script,
                   "#!/bin/sh\necho 'WARNING: odd' >&2\n"
                   "echo 'ERROR: Unable to download video subtitles for en: HTTP Error 404' >&2\n"
                   "exit 1\n");
  ::chmod(script.c_str(), 0755);
  ChannelSettings settings = channel_settings();
  settings.ytdlp = script.string();
  install_channel_settings(settings);
  try {
    // The script fails before any address is contacted. From its error output the warning line is
    // dropped and the "ERROR: " in front of the message removed.
    download_video("http://127.0.0.1:1/x", dir_.path(), true);
    FAIL() << "no error";
  } catch (const DownloadError& error) {
    EXPECT_STREQ(error.what(), "Unable to download video subtitles for en: HTTP Error 404");
  }
  // A program that cannot be started is reported by the same exception type as one that fails.
  settings.ytdlp = (dir_ / "missing-program").string();
  install_channel_settings(settings);
  EXPECT_THROW(video_info("http://127.0.0.1:1/x"), DownloadError);
}

// The real downloader against loopback pages.
TEST_F(VideoDownloader, DownloadsAVideoWithItsCaptionsAndItsAudio) {
  test::TempDir media;
  test::LoopbackSite site(test::colour_clip(media.path(), true));
  const fs::path folder = dir_ / "work";
  fs::create_directories(folder);
  // The last argument asks for captions: with true v.en.vtt lies beside the video, with false
  // further down it does not.
  Json info = download_video(site.link("/one.html"), folder, true);
  EXPECT_TRUE(fs::exists(folder / "v.mp4"));
  ASSERT_TRUE(fs::exists(folder / "v.en.vtt"));
  EXPECT_EQ(vtt_cues(folder / "v.en.vtt"), (Cues{{0.0, "Did you know"}, {1.5, "this trick works?"}}));
  EXPECT_TRUE(info.is_object());

  // Emptied so that the checks below see files of the second download, not leftovers of the first.
  fs::remove_all(folder);
  fs::create_directories(folder);
  download_video(site.link("/one.html"), folder, false);
  EXPECT_TRUE(fs::exists(folder / "v.mp4"));
  EXPECT_FALSE(fs::exists(folder / "v.en.vtt"));
  download_audio(site.link("/one.html"), folder);
  bool audio = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The extension depends on the audio format, so a name that starts with "a." is enough.
    audio = audio || entry.path().filename().string().rfind("a.", 0) == 0;
  }
  EXPECT_TRUE(audio);

  EXPECT_THROW(download_video(site.link("/missing.html"), folder, true), DownloadError);
}

TEST_F(VideoDownloader, ATwoVideoPageIsListedAsAPlaylist) {
  test::TempDir media;
  test::LoopbackSite site(test::colour_clip(media.path()));
  Listing listing = list_entries(site.link("/two.html"), 50, "https://www.youtube.com/shorts/");
  ASSERT_EQ(listing.links.size(), 2u);
  // These entries have full addresses, which are kept as they are; the shorts prefix is for bare
  // ids.
  for (const std::string& link : listing.links) EXPECT_EQ(link.rfind("http://127.0.0.1:", 0), 0u);
  // The page offers two videos, so a single link shows the cap at work with the real program too.
  EXPECT_EQ(list_entries(site.link("/two.html"), 1, "").links.size(), 1u);
}

}  // namespace
}  // namespace vt::channel
