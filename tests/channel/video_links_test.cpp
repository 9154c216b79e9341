/*
 * Checks the text rules that decide what happens to a link, without touching the network.
 * is_accepted_link() admits a link by scheme, host and characters, is_channel() tells a channel
 * page from a single video, and listing_link() turns a channel link into the page to list.
 * entry_link() then takes a link from one listed entry, and what it returns still has to pass
 * is_accepted_link(). The allowed hosts come from settings shared by the process.
 */
#include "channel/video_links.hpp"

#include <gtest/gtest.h>

#include "channel/channel_settings.hpp"

namespace vt::channel {
namespace {

// Puts the default settings back before each test, because one test replaces the list of hosts.
class VideoLinks : public testing::Test {
 protected:
  void SetUp() override { install_channel_settings(ChannelSettings{}); }
};

TEST_F(VideoLinks, AcceptsOnlyPlainHttpLinksOfTheVideoSites) {
  struct Case {
    const char* link;
    bool accepted;
  } cases[] = {
      {"https://www.youtube.com/@creator", true},
      {"https://youtube.com/shorts/abc123", true},
      {"https://m.youtube.com/watch?v=abc", true},
      {"https://youtu.be/abc", true},
      {"http://www.instagram.com/someone/", true},
      {"https://www.tiktok.com/@someone/video/123", true},
      {"HTTPS://WWW.YOUTUBE.COM/@Creator", true},
      {"https://www.youtube.com/@x;touch$IFS/tmp/p", true},  // harmless: never seen by a shell
      {"https://www.youtube.com/@a b", false},
      {"https://www.youtube.com/@a\tb", false},
      {"https://www.youtube.com/@a\nb", false},
      {"https://www.youtube.com/@a\x7f", false},
      {"https://www.youtube.com/@a\xC2\xA0", false},  // a no-break space at the end
      {" https://www.youtube.com/@a", false},         // trimming is the caller's
      {"ftp://www.youtube.com/@a", false},
      {"javascript://www.youtube.com/%0aalert(1)", false},
      {"file:///etc/passwd", false},
      {"https://www.youtube.com", false},
      {"https://www.youtube.com?x=/", false},
      {"https://youtube.com.example.org/@a", false},
      {"https://youtube.com@example.org/@a", false},
      {"https://example.org/youtube.com/@a", false},
      {"https://www.example.org/", false},
      {"--exec=touch /tmp/p", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(is_accepted_link(c.link), c.accepted);
  }
}

TEST_F(VideoLinks, HostsComeFromTheSettings) {
  ChannelSettings settings;
  // The configured list replaces the default one instead of adding to it, hence the refused
  // YouTube link below. The port is not part of the comparison.
  settings.video_hosts = {"127.0.0.1"};
  install_channel_settings(settings);
  EXPECT_TRUE(is_accepted_link("http://127.0.0.1:8123/page.html"));
  EXPECT_FALSE(is_accepted_link("https://www.youtube.com/@creator"));
}

TEST_F(VideoLinks, ChannelsAreToldFromSingleVideos) {
  // Unlike is_accepted_link(), this accepts blanks around the link. On Instagram a lone name is a
  // channel, but p, reel and reels in its place lead to single posts, and so does a reel below a
  // name. On TikTok a video path after the handle makes the difference.
  struct Case {
    const char* link;
    bool channel;
  } cases[] = {
      {"https://www.youtube.com/@creator", true},
      {"https://www.youtube.com/@creator/videos", true},
      {"https://www.youtube.com/channel/UC123", true},
      {"https://www.youtube.com/c/Creator", true},
      {"  https://www.youtube.com/@my.name-1  ", true},
      {"https://www.youtube.com/shorts/abc", false},
      {"https://www.youtube.com/watch?v=abc", false},
      {"https://youtu.be/abc", false},
      {"https://www.instagram.com/someone", true},
      {"https://www.instagram.com/someone/", true},
      {"https://www.instagram.com/pizza.place", true},
      {"https://www.instagram.com/p/Cabc/", false},
      {"https://www.instagram.com/reel/Cabc", false},
      {"https://www.instagram.com/reels/Cabc/", false},
      {"https://www.instagram.com/someone/reel/Cabc", false},
      {"https://www.tiktok.com/@someone", true},
      {"https://www.tiktok.com/@someone/", true},
      {"https://www.tiktok.com/@someone/video/123", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(is_channel(c.link), c.channel);
  }
}

TEST_F(VideoLinks, AHandlePageIsListedByItsShortVideos) {
  // A YouTube handle without a tab gets /shorts, while a tab already named is kept.
  EXPECT_EQ(listing_link("https://www.youtube.com/@creator"),
            "https://www.youtube.com/@creator/shorts");
  // Blanks and trailing slashes go first; otherwise the suffix would follow a run of slashes.
  EXPECT_EQ(listing_link(" https://www.youtube.com/@creator/// "),
            "https://www.youtube.com/@creator/shorts");
  EXPECT_EQ(listing_link("https://www.youtube.com/@creator/videos/"),
            "https://www.youtube.com/@creator/videos");
  // The suffix belongs to YouTube handles: a TikTok handle and a YouTube channel id just lose a
  // trailing slash, if they have one.
  EXPECT_EQ(listing_link("https://www.tiktok.com/@someone/"), "https://www.tiktok.com/@someone");
  EXPECT_EQ(listing_link("https://www.youtube.com/channel/UC1"),
            "https://www.youtube.com/channel/UC1");
}

TEST_F(VideoLinks, ListedEntriesGiveTheirLinkOrTheirShortsPage) {
  const std::string shorts = "https://www.youtube.com/shorts/";
  const std::string youtube = "https://www.youtube.com/@c/shorts";
  // "url" is taken before "webpage_url". Text that is no full link becomes a shorts page if the
  // listing is YouTube's and the text looks like an id, so "Ab_c-1" is joined and "../../x" gives
  // nothing. From another site's listing it comes back unchanged.
  struct Case {
    const char* name;
    Json entry;
    std::string listing;
    std::optional<std::string> link;
  } cases[] = {
      {"url", {{"url", "https://www.youtube.com/shorts/a1"}, {"webpage_url", "x"}}, youtube,
       "https://www.youtube.com/shorts/a1"},
      {"page address", {{"webpage_url", "https://www.tiktok.com/@a/video/1"}},
       "https://www.tiktok.com/@a", "https://www.tiktok.com/@a/video/1"},
      {"bare id", {{"url", "Ab_c-1"}}, youtube, "https://www.youtube.com/shorts/Ab_c-1"},
      {"id that is no id", {{"url", "../../x"}}, youtube, std::nullopt},
      {"bare text elsewhere", {{"url", "123"}}, "https://www.tiktok.com/@a", "123"},
      {"no link", {{"title", "t"}}, youtube, std::nullopt},
      {"not a string", {{"url", 5}}, youtube, std::nullopt},
      {"not an object", Json::array(), youtube, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries of the wrong shape, a number as the link or an array as the entry, must give an
    // empty result and not an exception, so one odd entry cannot end a whole listing.
    EXPECT_EQ(entry_link(c.entry, c.listing, shorts), c.link);
  }
  // A bare text kept from another site's listing is refused before any download.
  EXPECT_FALSE(is_accepted_link("123"));
}

}  // namespace
}  // namespace vt::channel
