#pragma once
// Speech to text for videos without captions: the audio becomes 16 kHz mono samples through
// ffmpeg (at the VT_FFMPEG setting), and a speech engine turns them into timed segments. The
// engine is whisper.cpp with the model file at VT_WHISPER_MODEL, loaded on first use and kept
// for the life of the process; tests install an engine of their own.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/vtt_cues.hpp"

namespace vt::channel {

// Audio that cannot be decoded, a model that cannot be loaded, an engine that fails.
class SpeechError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SpeechSegment {
  double start = 0;  // seconds from the start of the audio
  std::string text;
};

inline constexpr int kSpeechSampleRate = 16000;

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // The recognised segments of 16 kHz mono samples, in time order. Throws SpeechError.
  virtual std::vector<SpeechSegment> recognise(const std::vector<float>& samples) = 0;
};

// Replaces the engine that transcribe() uses (nullptr: back to the speech model of the
// settings). Safe from any thread.
void install_speech_engine(std::shared_ptr<SpeechEngine> engine);

// The 16 kHz mono samples of an audio or video file, decoded by ffmpeg into a file beside it
// in `work_folder`. Throws SpeechError.
std::vector<float> audio_samples(const std::filesystem::path& audio,
                                 const std::filesystem::path& work_folder);

// The cues of an audio file: one per recognised segment whose trimmed text is not empty, its
// start rounded to 1 decimal. Throws SpeechError (for a missing model, a sentence naming the
// path where the model file belongs).
Cues transcribe(const std::filesystem::path& audio);

}  // namespace vt::channel
