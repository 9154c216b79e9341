/*
 * Turns an audio file into timed cues: ffmpeg decodes it to raw floats in a scratch folder, the
 * shared engine recognises segments, and those with text become cues. The engine is the one state
 * kept between calls, behind a mutex.
 */
#include "channel/speech_to_text.hpp"

#include <cstring>
#include <mutex>

#include "channel/channel_settings.hpp"
#include "channel/report_numbers.hpp"
#include "channel/scratch_folder.hpp"
#include "channel/speech_whisper.hpp"
#include "common/files.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::channel {
namespace {

constexpr double kDecodeSeconds = 600;

std::mutex engine_mutex;
std::shared_ptr<SpeechEngine> installed_engine;  // a test's engine, or the loaded model

std::shared_ptr<SpeechEngine> current_engine() {
  // The lock is held while the model loads, so two first callers cannot load it twice. If loading
  // throws, the pointer stays null and the next call tries again.
  std::lock_guard lock(engine_mutex);
  // Loaded once, on first use, and kept: loading a model takes seconds.
  if (!installed_engine) installed_engine = whisper_engine(channel_settings().whisper_model);
  return installed_engine;
}

}  // namespace

void install_speech_engine(std::shared_ptr<SpeechEngine> engine) {
  std::lock_guard lock(engine_mutex);
  installed_engine = std::move(engine);
}

std::vector<float> audio_samples(const std::filesystem::path& audio,
                                 const std::filesystem::path& work_folder) {
  const std::filesystem::path raw = work_folder / "audio.f32";
  auto run = process::run_for_output(
      {channel_settings().ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", audio.string(),
       "-vn", "-ar", std::to_string(kSpeechSampleRate), "-ac", "1", "-f", "f32le", raw.string()},
      kDecodeSeconds, process::Errors::keep);
  if (!run) throw SpeechError("ffmpeg could not be started: install it or set VT_FFMPEG");
  if (run->exit_status != 0 || run->timed_out) {
    // Repaired before the cut, because ffmpeg may echo bytes that are not UTF-8.
    std::string why = vt::text::collapse_space(utf8::repair(run->errors));
    throw SpeechError("the audio could not be decoded" +
                      (why.empty() ? std::string() : ": " + utf8::first_chars(why, 200)));
  }
  const std::string bytes = files::read_file(raw);
  // The division drops an incomplete last sample: 10 bytes give 2 floats.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

Cues transcribe(const std::filesystem::path& audio) {
  // Taken before decoding, so a missing model fails before ffmpeg runs. The shared pointer keeps
  // this engine alive if another thread installs a different one meanwhile.
  std::shared_ptr<SpeechEngine> engine = current_engine();
  ScratchFolder work;
  const std::vector<float> samples = audio_samples(audio, work.path());
  Cues cues;
  for (const SpeechSegment& segment : engine->recognise(samples)) {
    std::string text = vt::text::trim(segment.text);
    if (!text.empty()) cues.push_back({round_half_even(segment.start, 1), std::move(text)});
  }
  return cues;
}

}  // namespace vt::channel
