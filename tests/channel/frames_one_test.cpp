/*
 * Runs measure() on short clips written to a temporary directory and compares the JSON record it
 * returns with times worked out by hand from frame numbers. measure() takes only a path, so the
 * word reader and the face data reach it through install_channel_settings; the fixture installs
 * them before each test and puts defaults back afterwards. Some clips come from the shared
 * fixtures, the others from levels_clip, which sets one grey level per frame number. The clips are
 * made with ffmpeg, and the word test needs a real reader at /usr/bin/tesseract.
 */
#include "channel/frames_one.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

#include "channel/channel_settings.hpp"
#include "clip_fixtures.hpp"
#include "common/crypto.hpp"
#include "support/temp_dir.hpp"

namespace vt::channel::frames_one {
namespace {

namespace fs = std::filesystem;

class FramesOne : public testing::Test {
 protected:
  void SetUp() override {
    ChannelSettings settings;
    settings.tesseract = "/usr/bin/tesseract";
    install_channel_settings(settings);
  }
  // Default settings go back in so that a reader or cascade path changed by one test does not
  // reach the next.
  void TearDown() override { install_channel_settings(ChannelSettings{}); }

  // Starts from the installed settings rather than fresh ones, so that only the reader changes and
  // the other fields keep their values.
  void use_word_reader(const std::string& program) {
    ChannelSettings settings = channel_settings();
    settings.tesseract = program;
    install_channel_settings(settings);
  }

  test::TempDir dir_;
};

TEST_F(FramesOne, ColouredSegmentsGiveTheirCutsAndTheFlash) {
  Json record = measure(test::colour_clip(dir_.path()));
  EXPECT_EQ(record["dur"], 4.0);
  EXPECT_EQ(record["cuts"], Json::parse("[1.5, 2.5]"));
  EXPECT_EQ(record["first_cut"], 1.5);
  // 2 cuts in 4.0 s make 2 / 4.0 * 10 = 5.0.
  EXPECT_EQ(record["cuts_per_10s"], 5.0);
  EXPECT_EQ(record["h_cuts"], 2);
  EXPECT_EQ(record["motion1"], 0.0);
  // 2.5 is in the cuts as well: one moment may be both a cut and a flash.
  EXPECT_EQ(record["flashes"], Json::parse("[2.5]"));
  EXPECT_EQ(record["loop"], 1.0) << "flat first and last frames have no correlation";
  EXPECT_EQ(record["face_first_frame"], false);
  EXPECT_EQ(record["text_words_first_frame"], 0);
  EXPECT_EQ(record["text_on_screen"], false);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  // The expected names are not in alphabetical order, so this also fixes the order in which the
  // record yields its keys; a JSON type that sorts them would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"dur", "cuts", "first_cut", "cuts_per_10s", "h_cuts",
                                            "face_first_frame", "text_words_first_frame",
                                            "text_on_screen", "motion1", "flashes", "loop",
                                            "first"}));

  const std::string first = record["first"];
  const std::string prefix = "data:image/jpeg;base64,";
  // rfind from position 0 can match only at the start. It is an ASSERT because the substr below
  // relies on the prefix being there.
  ASSERT_EQ(first.rfind(prefix, 0), 0u);
  const std::string jpeg = crypto::base64_decode(first.substr(prefix.size()));
  cv::Mat picture = cv::imdecode(std::vector<unsigned char>(jpeg.begin(), jpeg.end()),
                                 cv::IMREAD_COLOR);
  EXPECT_EQ(picture.cols, 90);
  EXPECT_EQ(picture.rows, 160);
}

// Frames of a 360x640 clip whose grey level is set per frame number N by an ffmpeg expression,
// losslessly encoded, so that each change lands on an exact frame.
fs::path levels_clip(const fs::path& folder, int fps, int frames, const std::string& levels) {
  // The counter gives each clip its own name, so a test can make several in one folder without
  // ffmpeg meeting an existing file.
  static int made = 0;
  const fs::path clip = folder / ("levels" + std::to_string(made++) + ".mp4");
  // A comma separates filters in an ffmpeg graph, so the commas inside the expression come
  // escaped. Chroma stays at the neutral 128, which leaves brightness as the only thing that
  // changes.
  test::run_ffmpeg({"-f", "lavfi", "-i",
                    "color=c=gray:s=360x640:r=" + std::to_string(fps) + ",format=yuv420p,geq=lum='" +
                        levels + "':cb=128:cr=128",
                    "-frames:v", std::to_string(frames), "-c:v", "libx264", "-qp", "0", "-pix_fmt",
                    "yuv420p", clip.string()});
  return clip;
}

// The spacing limit is counted in whole frames. At 30 fps, changes at frames 21 and 33 are 12
// apart, exactly 0.4 s, and give one cut; 21 and 34 give two. At 25 fps the same border lies
// between 10 and 11 frames.
TEST_F(FramesOne, CutsAreSpacedInFramesWhereverTheyFall) {
  struct Case {
    const char* name;
    int fps;
    // These are luma values in limited range, where 16 to 235 stands for black to white. A step
    // from 100 to 115 is therefore 15 * 255 / 219, about 17.5 grey levels, and one from 100 to 130
    // about 35.
    std::string levels;
    // Times are the frame number over the rate, to two decimals: 34 / 30 gives 1.13.
    Json cuts;
  } cases[] = {
      // 0.4 s apart is one cut wherever it lies; t = i / rate alone would give two at 0.7 s.
      {"0.4 s from 0.7 s", 30, "if(lt(N\\,21)\\,100\\,if(lt(N\\,33)\\,200\\,40))", {0.7}},
      {"0.4 s from 0.93 s", 30, "if(lt(N\\,28)\\,100\\,if(lt(N\\,40)\\,200\\,40))", {0.93}},
      {"0.43 s apart", 30, "if(lt(N\\,21)\\,100\\,if(lt(N\\,34)\\,200\\,40))", {0.7, 1.13}},
      {"0.4 s at 25 fps", 25, "if(lt(N\\,10)\\,100\\,if(lt(N\\,20)\\,200\\,40))", {0.4}},
      {"0.44 s at 25 fps", 25, "if(lt(N\\,10)\\,100\\,if(lt(N\\,21)\\,200\\,40))", {0.4, 0.84}},
      {"a change at 0.1 s is no cut", 30, "if(lt(N\\,3)\\,100\\,200)", Json::array()},
      // Up to five differences the threshold is 20: a step of about 17.5 grey levels is no cut
      // at the fifth, and is one later, where the threshold is 14 over a still video.
      {"small step while the base is 4.0", 25, "if(lt(N\\,5)\\,100\\,115)", Json::array()},
      {"small step later", 25, "if(lt(N\\,8)\\,100\\,115)", {0.32}},
      {"big step while the base is 4.0", 25, "if(lt(N\\,5)\\,100\\,130)", {0.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Twice the rate makes each clip two seconds long, so even the latest change, frame 40 at 30
    // fps, has 20 frames from there to the end.
    Json record = measure(levels_clip(dir_.path(), c.fps, 2 * c.fps, c.levels));
    EXPECT_EQ(record["cuts"], c.cuts);
  }
}

TEST_F(FramesOne, FlashesDropBackWithinTheFallLength) {
  // At 30 frames per second the fall length is 12 frames: a bright frame for 0.3 s is a flash,
  // one that stays up for a second is not.
  Json brief = measure(levels_clip(dir_.path(), 30, 60, "if(between(N\\,30\\,38)\\,235\\,60)"));
  // between() includes both ends, so nine frames are bright. The flash is dated at its rise, 30 /
  // 30 = 1.0 s, not at its fall.
  EXPECT_EQ(brief["flashes"], Json::parse("[1.0]"));
  // With 90 frames the drop at frame 60 lies inside the clip, so it is the late fall that rules
  // the flash out, not a missing one.
  Json lasting = measure(levels_clip(dir_.path(), 30, 90, "if(between(N\\,30\\,59)\\,235\\,60)"));
  EXPECT_EQ(lasting["flashes"], Json::array());
}

// Too short, not a video and not there all give an empty object instead of an exception. The
// length limit is one second, and a clip of exactly 1.0 s still gets a full record.
TEST_F(FramesOne, ShortOrUnreadableFilesGiveTheEmptyRecord) {
  EXPECT_EQ(measure(test::still_clip(dir_.path(), 0.9, 30)), Json::object());
  test::write_file(dir_ / "not-a-video.mp4", "this is text");
  EXPECT_EQ(measure(dir_ / "not-a-video.mp4"), Json::object());
  EXPECT_EQ(measure(dir_ / "missing.mp4"), Json::object());
  Json still = measure(test::still_clip(dir_.path(), 1.0, 30));
  EXPECT_EQ(still["dur"], 1.0);
  EXPECT_EQ(still["cuts"], Json::array());
  // Without cuts this is null, not 0.0, which would read as a cut at the start.
  EXPECT_EQ(still["first_cut"], nullptr);
  EXPECT_EQ(still["flashes"], Json::array());
  EXPECT_EQ(still["loop"], 1.0);
}

TEST_F(FramesOne, WordsOnTheFirstFrameAreReadWhenThereIsAReader) {
  const fs::path clip = test::words_clip(dir_.path());
  Json read = measure(clip);
  EXPECT_EQ(read["text_words_first_frame"], 3) << "STOP DOING THIS";
  EXPECT_EQ(read["text_on_screen"], true);

  const fs::path failing = dir_ / "failing-reader";
  // The script must be executable: it stands for a reader that starts and then fails, as against
  // the path that cannot be started at all.
  test::write_file(failing, "#!/bin/sh\nexit 1\n");
  ::chmod(failing.c_str(), 0755);
  for (const std::string& reader : {(dir_ / "no-such-reader").string(), failing.string()}) {
    SCOPED_TRACE(reader);
    use_word_reader(reader);
    Json unread = measure(clip);
    // An empty string and null mean that the words could not be read. A reader that ran and found
    // nothing gives 0 and false, as in the coloured clip above.
    EXPECT_EQ(unread["text_words_first_frame"], "");
    EXPECT_EQ(unread["text_on_screen"], nullptr);
  }
}

TEST_F(FramesOne, MissingFaceFinderDataFailsTheMeasureUntilItIsThere) {
  const fs::path clip = test::still_clip(dir_.path(), 1.0, 30);
  ChannelSettings settings = channel_settings();
  const fs::path cascade = settings.face_cascade;
  settings.face_cascade = dir_ / "missing.xml";
  install_channel_settings(settings);
  // Unlike a missing word reader, missing face data is an error and not a blank field.
  EXPECT_THROW(measure(clip), std::runtime_error);
  settings.face_cascade = cascade;
  install_channel_settings(settings);
  // The same process must recover once the path is right, so a failed load must not be remembered.
  EXPECT_EQ(measure(clip)["face_first_frame"], false);
}

TEST_F(FramesOne, WordsAreRunsOfThreeLettersOrMore) {
  EXPECT_EQ(count_words("STOP DOING THIS\n\f"), 3);
  EXPECT_EQ(count_words("a to be or NOT"), 1);
  // Digits, hyphens and the bytes of the accented letter end a run, which leaves "x" and "s" too
  // short to count.
  EXPECT_EQ(count_words("abc1def x-ray caf\xC3\xA9s"), 4);  // "abc", "def", "ray", "caf"
  EXPECT_EQ(count_words(""), 0);
}

// The two calls differ only in frame size, so the size limit alone decides the result.
TEST_F(FramesOne, AFaceIsFoundOnlyWhenItIsLargeEnough) {
  ASSERT_TRUE(fs::exists(test::kPortrait)) << "install opencv-doc";
  EXPECT_EQ(measure(test::face_clip(dir_.path(), 720, 1280))["face_first_frame"], true);
  EXPECT_EQ(measure(test::face_clip(dir_.path(), 360, 640))["face_first_frame"], false);
}

}  // namespace
}  // namespace vt::channel::frames_one
