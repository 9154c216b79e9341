#include "channel/speech_to_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "channel/channel_settings.hpp"
#include "clip_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vt::channel {
namespace {

namespace fs = std::filesystem;

// Answers fixed segments and remembers how many samples it was given.
class FakeEngine : public SpeechEngine {
 public:
  explicit FakeEngine(std::vector<SpeechSegment> segments) : segments_(std::move(segments)) {}
  std::vector<SpeechSegment> recognise(const std::vector<float>& samples) override {
    heard = samples.size();
    return segments_;
  }
  std::size_t heard = 0;

 private:
  std::vector<SpeechSegment> segments_;
};

class SpeechToText : public testing::Test {
 protected:
  void SetUp() override {
    ChannelSettings settings;
    settings.ffmpeg = "/usr/bin/ffmpeg";
    settings.whisper_model = dir_ / "models" / "ggml-base.en-q8_0.bin";
    install_channel_settings(settings);
  }
  void TearDown() override {
    install_speech_engine(nullptr);
    install_channel_settings(ChannelSettings{});
  }
  test::TempDir dir_;
};

TEST_F(SpeechToText, SegmentsBecomeCuesOfTheirTrimmedWords) {
  auto engine = std::make_shared<FakeEngine>(std::vector<SpeechSegment>{
      {0.04, " Did you know this trick works? "}, {1.25, "   "}, {2.05, "Here is the proof."},
      {3.36, "\tFollow for more.\n"}});
  install_speech_engine(engine);
  Cues cues = transcribe(test::speech_wav(dir_.path()));
  EXPECT_EQ(cues, (Cues{{0.0, "Did you know this trick works?"}, {2.0, "Here is the proof."},
                        {3.4, "Follow for more."}}));
  // About 4.08 s of speech at 16,000 samples a second reached the engine.
  EXPECT_NEAR(static_cast<double>(engine->heard), 4.08 * kSpeechSampleRate, 0.05 * kSpeechSampleRate);
}

TEST_F(SpeechToText, AudioThatCannotBeDecodedFails) {
  install_speech_engine(std::make_shared<FakeEngine>(std::vector<SpeechSegment>{}));
  test::write_file(dir_ / "a.m4a", "not audio");
  EXPECT_THROW(transcribe(dir_ / "a.m4a"), SpeechError);
  ChannelSettings settings = channel_settings();
  settings.ffmpeg = (dir_ / "no-ffmpeg").string();
  install_channel_settings(settings);
  EXPECT_THROW(transcribe(test::speech_wav(dir_.path())), SpeechError);
}

TEST_F(SpeechToText, AMissingModelIsNamedWhereItBelongs) {
  try {
    transcribe(test::speech_wav(dir_.path()));
    FAIL() << "no error";
  } catch (const SpeechError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find((dir_ / "models" / "ggml-base.en-q8_0.bin").string()), std::string::npos)
        << message;
    EXPECT_NE(message.find("VT_WHISPER_MODEL"), std::string::npos) << message;
  }
  // A file that is no model is refused when it is loaded.
  test::write_file(dir_ / "models" / "ggml-base.en-q8_0.bin", "no model at all");
  EXPECT_THROW(transcribe(test::speech_wav(dir_.path())), SpeechError);
}

// The real engine on a real model file, when one is configured on this computer.
TEST_F(SpeechToText, RealModelTranscribesSpokenWords) {
  const char* model = std::getenv("VT_WHISPER_MODEL");
  if (!model || !fs::is_regular_file(model)) {
    GTEST_SKIP() << "skipped: no speech model is configured (set VT_WHISPER_MODEL to a ggml "
                    "base.en file to run the real engine)";
  }
  ChannelSettings settings = channel_settings();
  settings.whisper_model = model;
  install_channel_settings(settings);
  Cues cues = transcribe(test::speech_wav(dir_.path()));
  std::string words;
  for (const Cue& cue : cues) words += cue.text + " ";
  EXPECT_NE(words.find("trick"), std::string::npos) << words;
  EXPECT_NE(words.find("proof"), std::string::npos) << words;
  for (std::size_t i = 1; i < cues.size(); ++i) EXPECT_LE(cues[i - 1].start, cues[i].start);
  std::cout << "ran the real speech engine on " << model << ": " << words << "\n";
}

}  // namespace
}  // namespace vt::channel
