/*
 * Runs whisper.cpp behind the SpeechEngine interface. The factory checks the model file, silences
 * the library's log, loads a context and hands it to an engine object that owns it. Each
 * recognition then locks that context, decodes all the samples in one call and copies the segments
 * out.
 */
#include "channel/speech_whisper.hpp"

#include <whisper.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "common/utf8.hpp"

namespace vt::channel {
namespace {

// whisper.cpp reports every step of loading and decoding; none of it is for the user.
void quiet_log(ggml_log_level, const char*, void*) {}

class WhisperEngine : public SpeechEngine {
 public:
  explicit WhisperEngine(whisper_context* context) : context_(context) {}
  ~WhisperEngine() override { whisper_free(context_); }
  // The destructor frees the context, so a copy would free it twice.
  WhisperEngine(const WhisperEngine&) = delete;
  WhisperEngine& operator=(const WhisperEngine&) = delete;

  std::vector<SpeechSegment> recognise(const std::vector<float>& samples) override {
    std::lock_guard lock(mutex_);  // one decoding at a time per model
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1
    // thread, and 16 cores give 4.
    params.n_threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    params.language = "en";
    params.translate = false;
    // The context is reused between recordings, so text from an earlier one must not prompt the
    // next.
    params.no_context = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    std::vector<SpeechSegment> segments;
    if (samples.empty()) return segments;
    if (whisper_full(context_, params, samples.data(), static_cast<int>(samples.size())) != 0) {
      throw SpeechError("the speech model could not transcribe the audio");
    }
    // The results live in the context until the next decoding, so they are copied while the lock
    // is still held.
    const int count = whisper_full_n_segments(context_);
    for (int i = 0; i < count; ++i) {
      const char* text = whisper_full_get_segment_text(context_, i);
      // Segment times are in hundredths of a second. A character may be split between two
      // segments; its broken bytes are dropped.
      segments.push_back({static_cast<double>(whisper_full_get_segment_t0(context_, i)) / 100.0,
                          utf8::drop_invalid(text ? text : "")});
    }
    return segments;
  }

 private:
  std::mutex mutex_;
  whisper_context* context_;
};

}  // namespace

std::shared_ptr<SpeechEngine> whisper_engine(const std::filesystem::path& model) {
  std::error_code error;
  // With the error code, a path that cannot be examined counts as missing instead of throwing a
  // filesystem error.
  if (!std::filesystem::is_regular_file(model, error)) {
    throw SpeechError("This video has no captions, and there is no speech model to transcribe it: "
                      "put a ggml base.en model file at " + model.string() +
                      " or set VT_WHISPER_MODEL to one.");
  }
  // Set before loading, which already logs.
  whisper_log_set(quiet_log, nullptr);
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* context = whisper_init_from_file_with_params(model.c_str(), params);
  if (!context) {
    throw SpeechError("The speech model at " + model.string() + " could not be loaded.");
  }
  return std::make_shared<WhisperEngine>(context);
}

}  // namespace vt::channel
