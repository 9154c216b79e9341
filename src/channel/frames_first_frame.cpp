#include "channel/frames_first_frame.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "channel/channel_settings.hpp"
#include "channel/frames_one.hpp"
#include "channel/scratch_folder.hpp"
#include "common/crypto.hpp"
#include "common/process.hpp"

namespace vt::channel::frames_one {
namespace {

constexpr double kWordReaderSeconds = 60;

// Loaded on first use and then only read; a failed load is tried again on the next use (so
// that installing the data mends it without a restart), and another path is loaded afresh.
const cv::CascadeClassifier& face_finder() {
  static std::mutex loading;
  static cv::CascadeClassifier finder;
  static std::filesystem::path loaded;
  std::lock_guard lock(loading);
  const std::filesystem::path path = channel_settings().face_cascade;
  if (!loaded.empty() && loaded == path) return finder;
  loaded.clear();
  std::error_code error;
  bool ok = false;
  if (std::filesystem::is_regular_file(path, error)) {
    try {
      ok = finder.load(path.string());
    } catch (const cv::Exception&) {
      ok = false;
    }
  }
  if (!ok) {
    throw std::runtime_error("the face finder's data cannot be loaded from " + path.string() +
                             " (install opencv-data or set VT_FACE_CASCADE)");
  }
  loaded = path;
  return finder;
}

}  // namespace

bool has_face(const cv::Mat& grey) {
  std::vector<cv::Rect> faces;
  // detectMultiScale does not change the finder, but OpenCV declares it non-const.
  const_cast<cv::CascadeClassifier&>(face_finder())
      .detectMultiScale(grey, faces, 1.15, 5, 0, cv::Size(40, 40));
  return !faces.empty();
}

std::optional<int> words_on(const cv::Mat& grey) {
  if (!process::find_program(channel_settings().tesseract)) return std::nullopt;
  try {
    ScratchFolder folder;
    const std::string picture = (folder.path() / "first.png").string();
    if (!cv::imwrite(picture, grey)) return std::nullopt;
    auto run = process::run_for_output({channel_settings().tesseract, picture, "-"},
                                       kWordReaderSeconds);
    if (!run || run->exit_status != 0 || run->timed_out) return std::nullopt;
    return count_words(run->output);
  } catch (const std::exception&) {  // no scratch folder or picture: the words stay unread
    return std::nullopt;
  }
}

std::string picture_of(const cv::Mat& frame) {
  cv::Mat small;
  cv::resize(frame, small, cv::Size(90, 160));
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", small, jpeg, {cv::IMWRITE_JPEG_QUALITY, 60});
  return "data:image/jpeg;base64," +
         crypto::base64(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

}  // namespace vt::channel::frames_one
