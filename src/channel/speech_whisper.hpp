#pragma once
// The whisper.cpp speech engine.
#include <filesystem>
#include <memory>

#include "channel/speech_to_text.hpp"

namespace vt::channel {

// A whisper.cpp engine running the ggml model file on the CPU (English, greedy decoding).
// Throws SpeechError with a sentence naming the path when the file is missing or cannot be
// loaded.
std::shared_ptr<SpeechEngine> whisper_engine(const std::filesystem::path& model);

}  // namespace vt::channel
