// Prints the time of the frame measures of a generated 60-second 1080x1920 clip at 30 frames a
// second (H.264, moving test pattern with cuts), beside `ffmpeg -i clip -f null -` decoding the
// same clip (the floor: decoding every frame and nothing else), each the median of 3 runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.hpp"
#include "channel/channel_settings.hpp"
#include "channel/frames_one.hpp"
#include "common/json.hpp"

namespace fs = std::filesystem;
using vt::bench::Clock;
using vt::bench::median;
using vt::bench::ms_since;

namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / "vt-frames-bench";
  fs::create_directories(folder);
  const fs::path clip = folder / "clip.mp4";
  if (!fs::exists(clip)) {
    std::printf("generating a 60 s 1080x1920 30 fps clip in %s\n", clip.c_str());
    // A moving pattern whose hue jumps every 4 seconds, so that there are cuts to find.
    const std::string make =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
        "\"testsrc2=s=1080x1920:r=30:d=60,hue=h='360*floor(t/4)/7'\" "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" + clip.string() + "'";
    if (!run(make)) {
      std::fprintf(stderr, "ffmpeg could not make the clip\n");
      return 1;
    }
  }
  vt::channel::ChannelSettings settings;
  settings.tesseract = "/usr/bin/tesseract";
  vt::channel::install_channel_settings(settings);

  std::vector<double> measures;
  std::vector<double> decodes;
  vt::Json record;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    record = vt::channel::frames_one::measure(clip);
    measures.push_back(ms_since(start));
    start = Clock::now();
    if (!run("ffmpeg -nostdin -loglevel error -i '" + clip.string() + "' -f null -")) {
      std::fprintf(stderr, "ffmpeg could not decode the clip\n");
      return 1;
    }
    decodes.push_back(ms_since(start));
  }
  std::printf("frame measures of 1,800 frames, median of 3:   %8.1f ms (%zu cuts, dur %.1f s)\n",
              median(measures), record["cuts"].size(), record["dur"].get<double>());
  std::printf("ffmpeg -i clip -f null - (the floor):          %8.1f ms\n", median(decodes));
  std::printf("ratio frame measures / ffmpeg decode: %.2f\n", median(measures) / median(decodes));
  return 0;
}
