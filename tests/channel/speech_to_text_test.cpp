/*
 * Checks how transcribe() turns an audio file into cues: the audio is decoded with the configured
 * ffmpeg, the samples go to the installed speech engine, and the segments it answers become
 * trimmed, timed cues. Settings and engine are shared by the whole process, so the fixture
 * installs known settings before a test and puts both back afterwards. The first tests install a
 * fake engine to pin down the conversion and the decoding errors. The later ones leave the engine
 * unset, which makes transcribe() load the model file named in the settings: a missing one, a
 * broken one, a tiny one written here, or a real one.
 */
#include "channel/speech_to_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>

#include "channel/channel_settings.hpp"
#include "clip_fixtures.hpp"
#include "common/utf8.hpp"
#include "support/temp_dir.hpp"

namespace vt::channel {
namespace {

namespace fs = std::filesystem;

// Answers fixed segments and remembers how many samples it was given.
class FakeEngine : public SpeechEngine {
 public:
  explicit FakeEngine(std::vector<SpeechSegment> segments) : segments_(std::move(segments)) {}
  std::vector<SpeechSegment> recognise(const std::vector<float>& samples) override {
    // Overwritten by each call rather than added up, so a test reads the count of the latest call.
    heard = samples.size();
    return segments_;
  }
  std::size_t heard = 0;

 private:
  std::vector<SpeechSegment> segments_;
};

// The configured model path lies in a temporary folder where no model exists until a test writes
// one, so a test without a fake engine meets a missing model by default.
class SpeechToText : public testing::Test {
 protected:
  void SetUp() override {
    ChannelSettings settings;
    settings.ffmpeg = "/usr/bin/ffmpeg";
    settings.whisper_model = dir_ / "models" / "ggml-base.en-q8_0.bin";
    install_channel_settings(settings);
  }
  void TearDown() override {
    // Null removes the fake; without this a later test that expects the real engine would get the
    // fake's segments.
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
  // Starts come out in tenths of a second: 0.04 becomes 0.0, 2.05 becomes 2.0 and 3.36 becomes
  // 3.4. The segment of blanks gives no cue, so four segments make three cues.
  EXPECT_EQ(cues, (Cues{{0.0, "Did you know this trick works?"}, {2.0, "Here is the proof."},
                        {3.4, "Follow for more."}}));
  // About 4.08 s of speech at 16,000 samples a second reached the engine.
  EXPECT_NEAR(static_cast<double>(engine->heard), 4.08 * kSpeechSampleRate, 0.05 * kSpeechSampleRate);
}

TEST_F(SpeechToText, AudioThatCannotBeDecodedFails) {
  // With an engine in place the missing model cannot be the cause, so the errors below must come
  // from decoding.
  install_speech_engine(std::make_shared<FakeEngine>(std::vector<SpeechSegment>{}));
  test::write_file(dir_ / "a.m4a", "not audio");
  EXPECT_THROW(transcribe(dir_ / "a.m4a"), SpeechError);
  ChannelSettings settings = channel_settings();
  // The second half turns it round: the audio is good, but the program that should decode it does
  // not exist. Both cases must arrive as SpeechError.
  settings.ffmpeg = (dir_ / "no-ffmpeg").string();
  install_channel_settings(settings);
  EXPECT_THROW(transcribe(test::speech_wav(dir_.path())), SpeechError);
}

TEST_F(SpeechToText, AMissingModelIsNamedWhereItBelongs) {
  try {
    // No engine is installed here, so transcribe() has to look for the model file, which is not
    // there yet.
    transcribe(test::speech_wav(dir_.path()));
    FAIL() << "no error";
  } catch (const SpeechError& error) {
    const std::string message = error.what();
    // The message must hold the full path and the name of the variable, so that the reader knows
    // where to put a model or how to point to another.
    EXPECT_NE(message.find((dir_ / "models" / "ggml-base.en-q8_0.bin").string()), std::string::npos)
        << message;
    EXPECT_NE(message.find("VT_WHISPER_MODEL"), std::string::npos) << message;
  }
  // A file that is no model is refused when it is loaded.
  test::write_file(dir_ / "models" / "ggml-base.en-q8_0.bin", "no model at all");
  EXPECT_THROW(transcribe(test::speech_wav(dir_.path())), SpeechError);
}

// A whisper.cpp model file of one layer each way, 8 numbers wide, with random weights: enough
// to load and run the real engine, though what it hears is noise.
void write_tiny_model(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  // Writes the four bytes in the order this machine keeps them, as the floats below are written
  // too.
  auto put = [&](std::int32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
  // These sizes go into the header and also shape the tensors below, and the loader compares the
  // two, so both must use the same names. The header gives two attention heads to each side, so
  // kState has to stay divisible by 2.
  constexpr int kState = 8, kAudioCtx = 1500, kTextCtx = 448, kMels = 80, kVocab = 51864;
  put(0x67676d6c);  // "ggml"
  // Weights of 16-bit floats (the engine's convolutions take no other), the rest 32-bit.
  for (int value : {kVocab, kAudioCtx, kState, 2, 1, kTextCtx, kState, 2, 1, kMels, 1}) put(value);
  put(kMels);  // mel filters
  put(201);
  // One row of 201 frequency bins for each of the 80 mel bands, 16,080 numbers in all; the loader
  // reads exactly as many as the two counts before them announce.
  std::vector<float> filters(kMels * 201, 0.01f);
  out.write(reinterpret_cast<const char*>(filters.data()), filters.size() * 4);
  put(256);  // the first tokens; the loader names the rest itself
  for (int i = 0; i < 256; ++i) {
    put(1);
    // A lone byte from 128 up is not valid UTF-8, so 'a' takes its place. That keeps the text of
    // random tokens valid, which the test of the tiny model checks.
    const char byte = static_cast<char>(i < 128 ? i : 'a');
    out.write(&byte, 1);
  }
  // A fixed seed, so repeated runs with the same standard library write the same model.
  std::mt19937 random(31);
  std::normal_distribution<float> weight(0.0f, 0.05f);
  // NAN as the fill means "draw random numbers"; it has to be tested with isnan, since NaN equals
  // nothing, itself included.
  auto tensor = [&](const std::string& name, std::vector<int> shape, float fill = NAN) {
    // Random matrices (but the positional embeddings) are weights; vectors are filled.
    const bool half = std::isnan(fill) && name.find("positional") == std::string::npos;
    // The loader reads a tensor's header in this order: number of dimensions, length of the name,
    // number type, the dimensions, the name, then the data. A field out of place would shift
    // everything behind it.
    put(static_cast<int>(shape.size()));
    put(static_cast<int>(name.size()));
    put(half ? 1 : 0);
    std::size_t count = 1;
    for (int n : shape) {
      put(n);
      count *= static_cast<std::size_t>(n);
    }
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (std::size_t i = 0; i < count; ++i) {
      const float value = std::isnan(fill) ? weight(random) : fill;
      if (half) {
        // Two bytes a number instead of four, matching the type written in the header. The token
        // embedding, 8 by 51,864, thus takes 829,824 bytes.
        const _Float16 narrow = static_cast<_Float16>(value);
        out.write(reinterpret_cast<const char*>(&narrow), 2);
      } else {
        out.write(reinterpret_cast<const char*>(&value), 4);
      }
    }
  };
  const int s = kState;
  auto norm = [&](const std::string& name) {
    tensor(name + ".weight", {s}, 1.0f);
    tensor(name + ".bias", {s}, 0.0f);
  };
  auto attention = [&](const std::string& name) {
    tensor(name + ".query.weight", {s, s});
    tensor(name + ".query.bias", {s}, 0.0f);
    // Whisper's key projection has no bias, unlike query, value and output, so none is written.
    tensor(name + ".key.weight", {s, s});
    tensor(name + ".value.weight", {s, s});
    tensor(name + ".value.bias", {s}, 0.0f);
    tensor(name + ".out.weight", {s, s});
    tensor(name + ".out.bias", {s}, 0.0f);
  };
  auto block = [&](const std::string& name) {
    norm(name + ".mlp_ln");
    // The feed-forward part widens 8 numbers to 32 and the next matrix brings them back to 8.
    // Shapes list the fastest-running dimension first, as ggml does.
    tensor(name + ".mlp.0.weight", {s, 4 * s});
    tensor(name + ".mlp.0.bias", {4 * s}, 0.0f);
    tensor(name + ".mlp.2.weight", {4 * s, s});
    tensor(name + ".mlp.2.bias", {s}, 0.0f);
    norm(name + ".attn_ln");
    attention(name + ".attn");
  };
  tensor("encoder.positional_embedding", {s, kAudioCtx});
  tensor("encoder.conv1.weight", {3, kMels, s});
  tensor("encoder.conv1.bias", {1, s}, 0.0f);
  tensor("encoder.conv2.weight", {3, s, s});
  tensor("encoder.conv2.bias", {1, s}, 0.0f);
  norm("encoder.ln_post");
  block("encoder.blocks.0");
  tensor("decoder.positional_embedding", {s, kTextCtx});
  tensor("decoder.token_embedding.weight", {s, kVocab});
  norm("decoder.ln");
  block("decoder.blocks.0");
  // The decoder's block has one more attention than the encoder's, over the encoder's output, so
  // its norm and matrices are added to what block() wrote.
  norm("decoder.blocks.0.cross_attn_ln");
  attention("decoder.blocks.0.cross_attn");
}

TEST_F(SpeechToText, TheRealEngineLoadsAndRunsATinyModel) {
  const fs::path model = dir_ / "tiny-random.bin";
  write_tiny_model(model);
  ChannelSettings settings = channel_settings();
  settings.whisper_model = model;
  install_channel_settings(settings);
  // Null makes transcribe() use the real engine with the model just installed.
  install_speech_engine(nullptr);
  Cues cues = transcribe(test::speech_wav(dir_.path()));  // noise in, noise out: no crash
  // The number of cues is left open, because random weights may yield none; whatever does come out
  // must be well formed.
  for (const Cue& cue : cues) {
    EXPECT_TRUE(std::isfinite(cue.start));
    EXPECT_FALSE(cue.text.empty());
    EXPECT_TRUE(utf8::is_valid(cue.text));
  }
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
  // Two words of the spoken clip are enough; punctuation and spelling may differ from one model to
  // another.
  EXPECT_NE(words.find("trick"), std::string::npos) << words;
  EXPECT_NE(words.find("proof"), std::string::npos) << words;
  // Starting at 1 keeps the index in range with no cues or just one; equal starts are allowed.
  for (std::size_t i = 1; i < cues.size(); ++i) EXPECT_LE(cues[i - 1].start, cues[i].start);
  std::cout << "ran the real speech engine on " << model << ": " << words << "\n";
}

}  // namespace
}  // namespace vt::channel
