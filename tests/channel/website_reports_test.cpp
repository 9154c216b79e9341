/*
 * Builds folders of channel analyses on disk and checks the single dashboard page that
 * write_rollup makes from them. Each channel's table decides whether it appears; its HTML pages
 * and first frames are then embedded in the dashboard. The result is the path of the page, or an
 * empty path when no channel has rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "channel/website_reports.hpp"
#include "support/temp_dir.hpp"

namespace vt::channel {
namespace {
namespace fs = std::filesystem;

// Rows appended to this must have the same nine fields in this order and end in CR LF. A field may
// be empty, like Beta's posted date.
const char* kHeader = "url,title,posted,views,hook,hook_type,length_s,cuts,cuts_per_10s\r\n";

TEST(Rollup, GathersEveryChannelFolderWithRowsAndItsPages) {
  test::TempDir root;
  const fs::path analyses = root / "My video analyses";
  // A channel with rows, two of its pages (needles matched whatever their letter case) and
  // its first frames.
  test::write_file(analyses / "Alpha" / "Alpha - all videos.csv",
                   std::string(kHeader) + "https://www.youtube.com/shorts/a,T,2024-03-05,100,Hook A,curiosity,9.0,1,1.0\r\n");
  test::write_file(analyses / "Alpha" / "Alpha - WHAT WORKS IN THESE VIDEOS.html", "<p>alpha works page</p>");
  test::write_file(analyses / "Alpha" / "Alpha - compared with other creators.html", "<p>alpha compare</p>");
  test::write_file(analyses / "Alpha" / ".first-frames.json",
                   R"({"https://www.youtube.com/shorts/a": "data:image/jpeg;base64,QUJD"})");
  // A folder whose table has only its header, one without a table, a stray file, and one whose
  // first-frames file is broken.
  test::write_file(analyses / "Empty" / "Empty - all videos.csv", kHeader);
  test::write_file(analyses / "Nothing" / "notes.txt", "x");
  // This table lies beside the channel folders, not inside one, so it belongs to no channel.
  test::write_file(analyses / "loose.csv", kHeader);
  test::write_file(analyses / "Beta" / "Beta - all videos.csv",
                   std::string(kHeader) + "https://www.tiktok.com/@b/video/1,T,,50,Hook B,proof,3.5,0,0.0\r\n");
  // Broken JSON here must cost Beta only its pictures: the channel is still expected in the list
  // below.
  test::write_file(analyses / "Beta" / ".first-frames.json", "{broken");

  const fs::path page = write_rollup(analyses);
  ASSERT_EQ(page, analyses / "My video analyses - roll-up dashboard.html");
  const std::string html = test::read_file(page);
  EXPECT_NE(html.find("<option value=\"Alpha\">Alpha (1 videos)</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"Beta\">Beta (1 videos)</option>"), std::string::npos);
  EXPECT_EQ(html.find("Empty ("), std::string::npos);
  EXPECT_EQ(html.find("data-ch=\"Nothing\""), std::string::npos);
  EXPECT_EQ(html.find("data-ch=\"Empty\""), std::string::npos);
  // The page sits inside a srcdoc attribute, so its angle brackets must be escaped; a raw quote or
  // tag could end the attribute early.
  EXPECT_NE(html.find("srcdoc=\"&lt;p&gt;alpha works page&lt;/p&gt;\""), std::string::npos);
  EXPECT_NE(html.find("srcdoc=\"&lt;p&gt;alpha compare&lt;/p&gt;\""), std::string::npos);
  EXPECT_NE(html.find("data:image/jpeg;base64,QUJD"), std::string::npos);
}

TEST(Rollup, WithoutRowsThePreviousPageStays) {
  test::TempDir root;
  const fs::path analyses = root / "My video analyses";
  test::write_file(analyses / "Empty" / "Empty - all videos.csv", kHeader);
  test::write_file(analyses / "My video analyses - roll-up dashboard.html", "old page");
  // The empty path tells the caller that nothing was written, and the old page must keep its
  // content.
  EXPECT_TRUE(write_rollup(analyses).empty());
  EXPECT_EQ(test::read_file(analyses / "My video analyses - roll-up dashboard.html"), "old page");
}

}  // namespace
}  // namespace vt::channel
