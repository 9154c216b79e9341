// Writes a roll-up page of two fixed channels to the path given, for the browser test of the
// page's script. The first channel has six dated videos (two on one day), one undated video and
// one with a hostile address and hook; the second has one.
#include <fstream>
#include <iostream>

#include "channel/analyses_rollup.hpp"

using namespace vt::channel;

namespace {

// All fields are text, numbers included, as they would come from a CSV file. The title and the cut
// rate are the same in every row.
CsvRecord row(const char* url, const char* views, const char* hook, const char* type,
              const char* posted, const char* length, const char* cuts) {
  return {{"url", url},         {"title", "Title"},     {"posted", posted},
          {"views", views},     {"hook", hook},         {"hook_type", type},
          {"length_s", length}, {"cuts", cuts},         {"cuts_per_10s", "1.5"}};
}

}  // namespace

// Builds the channels, their reports and one first frame, and hands all three to build_from. The
// exit code is 2 for a wrong argument count, 1 when the stream has failed, for instance because
// the path cannot be opened, and otherwise 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: channel_rollup_sample <page.html>\n";
    return 2;
  }
  // The last number is the channel's time, and the page shows the newest first, so "Cooking Clips"
  // (2000) leads although it is listed second. The hostile row would set window.__pwned to 1
  // through its address or to 2 through its hook, so the value tells which of them ran.
  std::vector<RollupChannel> channels = {
      {"Second channel", {row("https://www.tiktok.com/@b/video/1", "500", "Only one", "proof", "2024-02-01", "9.0", "1")}, 1000},
      {"Cooking Clips",
       {row("https://www.youtube.com/shorts/a1", "12000", "Why does pasta stick?", "curiosity", "2024-03-01", "31.5", "7"),
        row("https://www.youtube.com/shorts/a2", "3000", "Salt the water", "information", "2024-03-01", "22.0", "4"),
        row("https://www.youtube.com/shorts/a3", "800", "My grandmother's trick", "emotion", "2024-03-04", "40.2", "2"),
        row("https://www.youtube.com/shorts/a4", "5000", "Is this the best knife?", "curiosity", "2024-03-06", "18.0", "9"),
        row("https://www.instagram.com/reel/a5", "1500", "Proof in the pan", "proof", "2024-03-09", "27.0", "3"),
        row("javascript:window.__pwned=1", "2500", "<img src=x onerror=\"window.__pwned=2\">", "curiosity", "2024-03-10", "12.0", "5"),
        row("https://www.youtube.com/shorts/a7", "99999", "Undated video", "curiosity", "", "10.0", "1")},
       2000},
  };
  // Only one channel has reports, so the other shows the page without them. The script in the
  // "works" page changes its own paragraph to "works page ran", which makes it visible whether
  // scripts run inside the frame.
  RollupReports reports = {
      {"Cooking Clips",
       {{"works", "<!doctype html><body><h2>The short version</h2><ol><li>Cut less often: about 2 "
                  "cuts per 10 seconds, like your top videos.</li></ol><p id=w>works page</p>"
                  "<script>document.getElementById('w').textContent='works page ran'</script></body>"},
        {"compare", "<p class=\"lede\"><b>Biggest change to try: videos with a story or emotion "
                    "beat in the body. 10% do.</b></p>"}}}};
  FirstFrames frames = {{"https://www.youtube.com/shorts/a1", "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ=="}};
  std::ofstream out(argv[1], std::ios::binary);
  out << build_from(channels, reports, frames);
  return out ? 0 : 1;
}
