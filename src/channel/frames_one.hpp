#pragma once
// Frame measures of one video: how it is cut (cuts, flashes, motion in the first second),
// whether it loops, and how it opens (a face or words on the first frame, a small picture of
// it). OpenCV decodes and measures the frames; the word reader is the tesseract program at the
// VT_TESSERACT setting, and the face finder OpenCV's frontal-face cascade at VT_FACE_CASCADE.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::channel::frames_one {

// The frame-measure record of a video file: {dur, cuts, first_cut, cuts_per_10s, h_cuts,
// face_first_frame, text_words_first_frame, text_on_screen, motion1, flashes, loop, first}.
// An empty object when the file gives no frame (it cannot be opened or decoded) or lasts less
// than 1 s. Without a working word reader `text_words_first_frame` is "" and `text_on_screen`
// null. Throws std::runtime_error when the face finder's data cannot be loaded. Meant for one
// thread at a time (the analysis run).
Json measure(const std::filesystem::path& video);

// The words of text read on a picture: the runs of three or more ASCII letters.
int count_words(std::string_view text);

}  // namespace vt::channel::frames_one
