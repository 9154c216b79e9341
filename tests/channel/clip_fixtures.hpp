#pragma once
// Video, audio and picture files made at test time with ffmpeg and espeak-ng (nothing is
// committed), with the measures the frame tests expect of them.
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"

namespace vt::test {

// Runs ffmpeg quietly with these arguments, overwriting its output. Throws std::runtime_error
// with ffmpeg's own words when it fails.
void run_ffmpeg(const std::vector<std::string>& arguments);

// 4.0 s at 30 frames per second, 360x640: dark grey for 1.5 s, mid grey for 1.0 s, white for
// 0.1 s, mid grey for 1.4 s; cuts at 1.5 and 2.5 s and a flash at 2.5 s. With the spoken
// sentence of speech_wav() as its sound when `with_speech`.
std::filesystem::path colour_clip(const std::filesystem::path& folder, bool with_speech = false,
                                  const std::string& name = "clip.mp4");

// "Did you know this trick works? Here is the proof. Follow for more." spoken by espeak-ng.
std::filesystem::path speech_wav(const std::filesystem::path& folder);

// A still mid-grey clip of `seconds` at `fps` frames per second, 360x640.
std::filesystem::path still_clip(const std::filesystem::path& folder, double seconds, int fps,
                                 const std::string& name = "still.mp4");

// 1.5 s of a white 360x640 frame with "STOP DOING THIS" drawn in black.
std::filesystem::path words_clip(const std::filesystem::path& folder);

// 1.5 s of OpenCV's sample portrait (one frontal face) scaled to `width` wide and padded to
// width x height.
std::filesystem::path face_clip(const std::filesystem::path& folder, int width, int height);

// The sample portrait of Debian's opencv-doc package.
inline constexpr const char* kPortrait = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

// A loopback video site serving `clip`: /one.html holds the video with English captions
// (kLoopbackCaptions), /silent.html the video alone, /two.html two videos.
class LoopbackSite {
 public:
  explicit LoopbackSite(const std::filesystem::path& clip);
  std::string link(const std::string& path) const { return server_.base_url() + path; }

 private:
  FakeHttpServer server_;
};

extern const char* const kLoopbackCaptions;

}  // namespace vt::test
