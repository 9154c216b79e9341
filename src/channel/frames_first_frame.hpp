#pragma once
// What the first frame of a video shows: a face, words, and a small picture of it.
#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace vt::channel::frames_one {

// True when the frontal-face cascade finds a face of at least 40 x 40 pixels on the grey frame.
// The cascade is loaded on first use and kept. Throws std::runtime_error when it cannot be
// loaded.
bool has_face(const cv::Mat& grey);

// The number of words the word reader reads on the grey frame; nothing when there is no word
// reader or it fails.
std::optional<int> words_on(const cv::Mat& grey);

// The frame at 90 x 160 as a JPEG of quality 60 in a data URL.
std::string picture_of(const cv::Mat& frame);

}  // namespace vt::channel::frames_one
