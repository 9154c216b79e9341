/*
 * Checks how WebVTT caption text becomes a list of cues, each a start time in seconds and the
 * words that are new at that time. Most cases hand text straight to cues_from_vtt; the last goes
 * through vtt_cues, which reads the text from a file. Captions that roll repeat earlier words, so
 * a block's result depends on the blocks before it.
 */
#include "channel/vtt_cues.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vt::channel {
namespace {

TEST(VttCues, RollingCaptionsGiveEachWordOnce) {
  // Each block repeats the line before and adds words; one repeats only its end.
  const std::string vtt =
      "WEBVTT\nKind: captions\nLanguage: en\n\n"
      "00:00:00.000 --> 00:00:01.500\nhello\n\n"
      "00:00:01.500 --> 00:00:03.000\nhello world\n\n"
      "00:00:03.040 --> 00:00:04.000\nworld\n\n"
      "00:00:04.000 --> 00:00:05.000\nhello world again\n\n"
      "00:00:05.000 --> 00:00:06.000\nhello world again\n\n"
      "00:00:06.000 --> 00:00:07.000\nsomething new\n";
  // The block at 3.04 only repeats "world" and gives no cue. The one at 4.0 repeats "hello world",
  // so only "again" is left, and the identical block at 5.0 adds nothing.
  EXPECT_EQ(cues_from_vtt(vtt), (Cues{{0.0, "hello"}, {1.5, "world"}, {4.0, "again"},
                                      {6.0, "something new"}}));
}

TEST(VttCues, AutomaticCaptionsTakeTheLastLineWithoutTags) {
  const std::string vtt =
      "WEBVTT\n\n"
      "00:00:00.000 --> 00:00:02.000 align:start position:0%\n \n"
      "did<00:00:00.500><c> you</c><c> know</c>\n\n"
      "00:00:02.000 --> 00:00:02.010 align:start position:0%\ndid you know\n \n\n"
      "00:00:02.010 --> 00:00:04.000 align:start position:0%\ndid you know\n"
      "this<00:00:02.500><c> trick</c>\n";
  // The ten-millisecond block repeats the finished line and yields nothing. The third starts at
  // 2.010, which is kept as 2.0, since times have one decimal.
  EXPECT_EQ(cues_from_vtt(vtt), (Cues{{0.0, "did you know"}, {2.0, "this trick"}}));
}

TEST(VttCues, TimingsTextAndBytes) {
  // Worked times: 1:02:03.500 is 3600 + 120 + 3.5 = 3723.5, and 02:03.250 is 123.25, kept as
  // 123.2. In the case with a line of spaces, both timings fall into one block, so the first
  // start, 1.0, goes with the last line, "b".
  struct Case {
    const char* name;
    std::string vtt;
    Cues cues;
  } cases[] = {
      {"hours", "1:02:03.500 --> 1:02:04.000\nlate\n", {{3723.5, "late"}}},
      {"minutes only", "02:03.250 --> 02:05.000\nshort form\n", {{123.2, "short form"}}},
      {"cue identifier", "intro\n00:00:01.000 --> 00:00:02.000\nwords\n", {{1.0, "words"}}},
      {"no timing", "NOTE a comment\nwith words\n", {}},
      {"timing without a space", "00:00:01.000-->00:00:02.000\nwords\n", {}},
      {"timing without words", "00:00:01.000 --> 00:00:02.000\n<c></c>\n", {}},
      {"references", "00:00:01.000 --> 00:00:02.000\nTom &amp; Jerry&#39;s &lt;3 &nbsp;caf&eacute;\n",
       {{1.0, "Tom & Jerry's <3 caf\xC3\xA9"}}},
      {"white space", "00:00:01.000 --> 00:00:02.000\n  many \t  spaces  \n", {{1.0, "many spaces"}}},
      {"bad bytes dropped", "00:00:01.000 --> 00:00:02.000\nbro\xFFken \xE2\x82 text\n",
       {{1.0, "broken text"}}},
      {"CR LF", "WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\none\r\n\r\n"
                "00:00:02.000 --> 00:00:03.000\r\none two\r\n",
       {{1.0, "one"}, {2.0, "two"}}},
      // Only an empty line ends a block: automatic captions put a line of one space in theirs.
      {"a line of spaces ends no block", "00:00:01.000 --> 00:00:02.000\na\n   \n"
                                         "00:00:02.000 --> 00:00:03.000\nb\n",
       {{1.0, "b"}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cues_from_vtt(c.vtt), c.cues);
  }
}

TEST(VttCues, ReadsAFileAndFailsForAMissingOne) {
  test::TempDir dir;
  test::write_file(dir / "v.en.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.000\nhi there\n");
  EXPECT_EQ(vtt_cues(dir / "v.en.vtt"), (Cues{{0.5, "hi there"}}));
  // A missing file is an error, so it cannot be mistaken for captions without words.
  EXPECT_THROW(vtt_cues(dir / "none.vtt"), std::system_error);
}

}  // namespace
}  // namespace vt::channel
