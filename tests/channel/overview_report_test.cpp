#include <gtest/gtest.h>

#include <string>

#include "channel/all_videos_csv.hpp"
#include "channel/channel_overview.hpp"
#include "channel/report_format.hpp"
#include "common/json.hpp"

namespace vt::channel {
namespace {

Json beat(double t, const char* type, const char* text) {
  return {{"t", t}, {"type", type}, {"what", "w"}, {"text", text}};
}

Json video(const std::string& id, long long views, Json beats, Json frames = Json::object()) {
  return {{"url", "https://www.youtube.com/shorts/" + id},
          {"title", "Title " + id},
          {"id", id},
          {"dur", 30.0},
          {"views", views},
          {"upload_date", "20240305"},
          {"frames", frames},
          {"beats", beats}};
}

TEST(ReportFormat, WritesNumbersAsThePagesShowThem) {
  struct Case {
    double value;
    const char* shortest;
  } cases[] = {{12.0, "12.0"}, {0.33, "0.33"}, {3.25, "3.25"}, {0.0, "0.0"},
               {1e-05, "1e-05"}, {1e16, "1e+16"}, {-2.5, "-2.5"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(shortest_real(c.value), c.shortest) << c.value;
  EXPECT_EQ(thousands(0), "0");
  EXPECT_EQ(thousands(999), "999");
  EXPECT_EQ(thousands(1234567), "1,234,567");
  EXPECT_EQ(thousands(-1000), "-1,000");
  EXPECT_EQ(whole(12.5), 12);
  EXPECT_EQ(whole(37.5), 38);
  EXPECT_EQ(fixed(2.25, 1), "2.2");  // the exact binary half goes to the even digit
  EXPECT_EQ(fixed(-0.04, 1), "0.0");
}

TEST(AllVideosCsv, WritesEveryPostWithItsPartsAndFramesExactly) {
  Json frames = {{"dur", 31.5},          {"cuts", {1.5, 2.5, 9.0}}, {"first_cut", 1.5},
                 {"cuts_per_10s", 1.0},  {"h_cuts", 2},             {"face_first_frame", true},
                 {"text_words_first_frame", 3}, {"text_on_screen", true}, {"motion1", 0.0},
                 {"flashes", {2.5}},     {"loop", 0.91},            {"first", "data:image/jpeg;base64,AAAA"}};
  Json results = Json::array({
      // A quote, a comma and a line break in the texts; ends on an ask, so that beat is the CTA.
      video("a", 300, {beat(0.0, "curiosity", "Why \"this\"?"), beat(5.0, "proof", "It works,\nsee"),
                       beat(9.0, "payoff", "Done"), beat(28.0, "ask", "Follow")},
            frames),
      // No frames: empty frame fields, 0 cuts and flashes. One beat that is an ask: hook only.
      video("b", 100, {beat(4.0, "ask", "Follow me")}),
      // Every beat before 3 s and the last an ask: it is in the hook and the CTA.
      video("c", 200, {beat(0.5, "information", "Tip"), beat(2.0, "ask", "Buy")},
            {{"dur", 12.0}, {"text_words_first_frame", ""}, {"text_on_screen", nullptr},
             {"face_first_frame", false}, {"first_cut", nullptr}}),
      // Left out: no views, and no typed beat.
      video("d", 0, {beat(0.0, "proof", "x")}),
      video("e", 50, {{{"t", 1.0}, {"type", ""}, {"text", "untyped"}}}),
  });
  const std::string expected =
      "url,title,posted,views,vs_usual,text_source,hook,hook_type,body,body_types,cta,cta_type,"
      "length_s,cuts,cuts_per_10s,first_cut_s,flashes,face_first_frame,words_first_frame,loop\r\n"
      "https://www.youtube.com/shorts/a,Title a,2024-03-05,300,1.5,speech,\"Why \"\"this\"\"?\","
      "curiosity,\"It works,\nsee Done\",proof > payoff,Follow,ask,31.5,3,1.0,1.5,1,True,3,0.91\r\n"
      "https://www.youtube.com/shorts/c,Title c,2024-03-05,200,1.0,speech,Tip Buy,information,,,"
      "Buy,ask,12.0,0,,,0,False,,\r\n"
      "https://www.youtube.com/shorts/b,Title b,2024-03-05,100,0.5,speech,Follow me,ask,,,,,,0,,,"
      "0,,,\r\n";
  EXPECT_EQ(csv_text(results), expected);
}

TEST(AllVideosCsv, HasOnlyItsHeaderWithoutPosts) {
  EXPECT_EQ(csv_text(Json::array()).substr(0, 4), "url,");
  EXPECT_EQ(csv_text(Json::array()).find("\r\n"), csv_text(Json::array()).size() - 2);
}

// n posts whose views fall from n down to 1 (the first is the most viewed).
Json falling_posts(int n, const std::function<Json(int)>& beats_of,
                   const std::function<Json(int)>& frames_of = [](int) { return Json::object(); }) {
  Json results = Json::array();
  for (int i = 0; i < n; ++i) results.push_back(video(std::to_string(i), (n - i) * 100, beats_of(i), frames_of(i)));
  return results;
}

TEST(OverviewPage, NeedsFourPostsAndGroupsTheTenthsHalfToEven) {
  auto plain = [](int) { return Json::array({beat(0.0, "information", "Tip")}); };
  EXPECT_FALSE(overview_page("Chan", falling_posts(3, plain)).has_value());
  struct Case {
    int posts;
    const char* take;
  } cases[] = {
      {4, "4 videos, 2024-03-05 – 2024-03-05. Top 10% = 2 videos with 300+ views; bottom 10% = 200 "
          "views or fewer; the usual is 250."},
      {25, "Top 10% = 2 videos with 2,400+ views; bottom 10% = 200 views or fewer"},
      {35, "Top 10% = 4 videos with 3,200+ views; bottom 10% = 400 views or fewer"},
  };
  for (const auto& c : cases) {
    auto page = overview_page("Chan", falling_posts(c.posts, plain));
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find(c.take), std::string::npos) << c.posts;
  }
}

TEST(OverviewPage, FindsTheCutRateAndMergesTheProofHabitIntoTheProofFinding) {
  // 20 posts: the top two cut 2.0 times per 10 s, the bottom two 2.5; proof in the body of the
  // upper half only, so the proof habit is the best one.
  auto beats = [](int i) {
    Json b = Json::array({beat(0.0, "curiosity", "Question?")});
    b.push_back(beat(5.0, i < 10 ? "proof" : "information", "Body"));
    return b;
  };
  auto frames = [](int i) {
    return Json{{"dur", 30.0}, {"cuts_per_10s", i < 10 ? 2.0 : 2.5}, {"cuts", Json::array()},
                {"flashes", Json::array()}, {"loop", 0.2}};
  };
  auto page = overview_page("Chan", falling_posts(20, beats, frames));
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<li>Cut less often: about 2 cuts per 10 seconds, like your top videos. "
                       "Your bottom ones average 2.5.</li>"),
            std::string::npos);
  EXPECT_NE(page->find("<li>Show proof in the body: a number, result or source. 100% of your top "
                       "videos do. 0% of your bottom ones do. It brings +"),
            std::string::npos);
  EXPECT_EQ(page->find("Do this more often: body shows proof"), std::string::npos);
  // The change is printed whole while its bar stops at the limit of 40 (half the track).
  EXPECT_NE(page->find("width:50.0%"), std::string::npos);
}

TEST(OverviewPage, EscapesTextsAndLinksOnlyWebAddresses) {
  Json results = falling_posts(4, [](int) {
    return Json::array({beat(0.0, "curiosity", "<script>alert(1)</script>")});
  });
  results[0]["url"] = "javascript:alert(1)";
  results[0]["frames"] = {{"dur", 10.0}, {"first", "data:text/html;base64,PHNjcmlwdD4="}};
  auto page = overview_page("A <b>&", results);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->find("<script>alert"), std::string::npos);
  EXPECT_NE(page->find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page->find("<h1>A &lt;b&gt;&amp;: what works in these videos</h1>"), std::string::npos);
  EXPECT_EQ(page->find("javascript:"), std::string::npos);
  EXPECT_EQ(page->find("data:text/html"), std::string::npos);
  EXPECT_NE(page->find("href=\"https://www.youtube.com/shorts/1\""), std::string::npos);
}

}  // namespace
}  // namespace vt::channel
