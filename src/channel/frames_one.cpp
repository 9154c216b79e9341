/*
 * Measures a video in one pass over its frames, then derives the record from what the pass
 * collected. Each frame is shrunk to a small grey image; its mean gives the brightness, and its
 * mean difference from the previous one drives the cuts and the motion of the first second.
 * Flashes are found afterwards, because they need the frames that follow. The first frame is kept
 * in full for the face, the words and the picture, and its small form is compared with the last
 * one for the loop.
 */
#include "channel/frames_one.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#include "channel/frames_first_frame.hpp"
#include "channel/report_numbers.hpp"

namespace vt::channel::frames_one {
namespace {

constexpr int kSmallWidth = 36;
constexpr int kSmallHeight = 64;
constexpr std::size_t kMedianWindow = 90;  // differences the cut threshold follows
constexpr double kCutFloor = 14.0;
// Frame spacing is compared in frames, with this much room, so that "more than 0.4 s after"
// gives the same answer wherever the frames fall (0.4 s at 30 frames per second is 12 frames
// exactly, which i / rate would make 0.39999 or 0.40001 depending on i).
constexpr double kFrameTolerance = 1e-9;

// A one-channel frame is returned as it is and shares its pixels with the argument.
cv::Mat grey_of(const cv::Mat& frame) {
  if (frame.channels() == 1) return frame;
  cv::Mat grey;
  cv::cvtColor(frame, grey, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

// Real numbers keep later subtractions from being clipped at 0 as bytes would be. Each call
// returns a new image, so the caller may keep it without cloning.
cv::Mat small_of(const cv::Mat& grey) {
  cv::Mat small;
  cv::resize(grey, small, cv::Size(kSmallWidth, kSmallHeight), 0, 0, cv::INTER_LINEAR);
  cv::Mat real;
  small.convertTo(real, CV_32F);
  return real;
}

double median_of(std::vector<double> values) { return median(std::move(values)); }

// True when frame `i` lies more than `seconds` after frame `last` at `rate` frames a second.
bool more_than_after(std::size_t i, std::size_t last, double seconds, double rate) {
  return static_cast<double>(i - last) > seconds * rate + kFrameTolerance;
}

Json reals(const std::vector<double>& values) {
  Json list = Json::array();
  for (double value : values) list.push_back(value);
  return list;
}

// A flash is a frame more than 35 brighter than the median of the half second before it that drops
// by more than 25 within about 0.4 s. At 30 frames a second it looks 15 frames back and 12 ahead.
// The fall tells a flash from a change to a lasting bright scene.
std::vector<double> flashes_of(const std::vector<double>& brightness, double rate) {
  const std::size_t count = brightness.size();
  const std::size_t window = std::max<std::size_t>(3, static_cast<std::size_t>(rate * 0.5));
  const std::size_t fall = std::max<std::size_t>(2, static_cast<std::size_t>(rate * 0.4));
  std::vector<double> flashes;
  std::optional<std::size_t> last;
  // Starts where a full window lies behind, and stops one frame early so that the search for the
  // lowest value has at least one frame.
  for (std::size_t j = window; j + 1 < count; ++j) {
    const double level = brightness[j];
    const double before =
        median_of(std::vector<double>(brightness.begin() + (j - window), brightness.begin() + j));
    if (level - before <= 35) continue;
    const std::size_t end = std::min(count, j + 1 + fall);
    const double lowest = *std::min_element(brightness.begin() + j + 1, brightness.begin() + end);
    if (lowest >= level - 25) continue;
    // At 30 frames a second a second flash counts from 16 frames after the last one.
    if (last && !more_than_after(j, *last, 0.5, rate)) continue;
    flashes.push_back(round_half_even(static_cast<double>(j) / rate, 2));
    last = j;
  }
  return flashes;
}

// The correlation of two small images, each less its own mean; 1.0 when either is flat.
double likeness(const cv::Mat& first, const cv::Mat& last) {
  cv::Mat a = first - cv::mean(first)[0];
  cv::Mat c = last - cv::mean(last)[0];
  const double n = std::sqrt(cv::sum(a.mul(a))[0] * cv::sum(c.mul(c))[0]);
  // A flat image has no variation to correlate, and dividing by n would be a division by about
  // zero.
  if (n <= 1e-9) return 1.0;
  return round_half_even(cv::sum(a.mul(c))[0] / n, 2);
}

}  // namespace

int count_words(std::string_view text) {
  int words = 0;
  std::size_t run = 0;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (++run == 3) ++words;
    } else {
      run = 0;
    }
  }
  return words;
}

Json measure(const std::filesystem::path& video) {
  cv::VideoCapture capture(video.string());
  if (!capture.isOpened()) return Json::object();
  double rate = capture.get(cv::CAP_PROP_FPS);
  // Some files report no usable frame rate; the times below divide by it.
  if (!std::isfinite(rate) || rate <= 0) rate = 30;

  cv::Mat first;
  cv::Mat first_small;
  cv::Mat previous;
  std::vector<double> brightness;
  std::vector<double> differences;
  std::deque<double> recent;
  std::vector<double> first_second;
  std::vector<double> cuts;
  std::optional<std::size_t> last_cut;
  std::size_t frames = 0;
  cv::Mat frame;
  while (capture.read(frame) && !frame.empty()) {
    const std::size_t i = frames++;
    const double t = static_cast<double>(i) / rate;
    cv::Mat small = small_of(grey_of(frame));
    if (i == 0) {
      // Cloned because the capture may reuse the frame's buffer for the next read.
      first = frame.clone();
      first_small = small;
    }
    brightness.push_back(cv::mean(small)[0]);
    if (i > 0) {
      cv::Mat change;
      cv::absdiff(small, previous, change);
      const double d = cv::mean(change)[0];
      differences.push_back(d);
      recent.push_back(d);
      if (recent.size() > kMedianWindow) recent.pop_front();
      // Until six differences exist, a base of 4 stands in for the median, which puts the
      // threshold at 20. Later a median of 2 gives the floor of 14, and one of 6 gives 30, so that
      // restless footage needs a bigger jump to count as a cut.
      const double base =
          differences.size() > 5 ? median_of(std::vector<double>(recent.begin(), recent.end())) : 4.0;
      // Leaves out the first 0.2 s: at 30 frames a second, frame 6 is the first that can be a cut.
      const bool late_enough = static_cast<double>(i) + kFrameTolerance >= 0.2 * rate;
      if (late_enough && d > std::max(kCutFloor, 5 * base) &&
          (!last_cut || more_than_after(i, *last_cut, 0.4, rate))) {
        cuts.push_back(round_half_even(t, 2));
        last_cut = i;
      }
      if (static_cast<double>(i) <= 1.0 * rate + kFrameTolerance) first_second.push_back(d);
    }
    previous = small;
  }
  const double duration = static_cast<double>(frames) / rate;
  // The length comes from the frames decoded, not from the file's header: 20 frames at 30 a second
  // last 0.67 s and give the empty record.
  if (frames == 0 || duration < 1.0) return Json::object();

  const cv::Mat grey_first = grey_of(first);
  const std::optional<int> words = words_on(grey_first);
  double motion = 0.0;
  if (!first_second.empty()) {
    for (double d : first_second) motion += d;
    motion /= static_cast<double>(first_second.size());
  }
  const auto early_cuts = std::count_if(cuts.begin(), cuts.end(), [](double c) { return c < 3.0; });

  Json record = Json::object();
  record["dur"] = round_half_even(duration, 1);
  record["cuts"] = reals(cuts);
  record["first_cut"] = cuts.empty() ? Json(nullptr) : Json(cuts.front());
  record["cuts_per_10s"] = round_half_even(static_cast<double>(cuts.size()) / duration * 10, 1);
  record["h_cuts"] = static_cast<int>(early_cuts);
  record["face_first_frame"] = has_face(grey_first);
  // Keeps "not read" apart from "no words": without a count these two fields are "" and null,
  // while a count of 0 gives 0 and false.
  record["text_words_first_frame"] = words ? Json(*words) : Json("");
  record["text_on_screen"] = words ? Json(*words > 0) : Json(nullptr);
  record["motion1"] = round_half_even(motion, 1);
  record["flashes"] = reals(flashes_of(brightness, rate));
  // After the loop `previous` holds the last frame's small image.
  record["loop"] = likeness(first_small, previous);
  record["first"] = picture_of(first);
  return record;
}

}  // namespace vt::channel::frames_one
