#pragma once
// Timed words from WebVTT caption files. Rolling automatic captions, whose every block repeats
// the line before and adds a few words, give each word once.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::channel {

// A piece of a video's spoken words and when it starts.
struct Cue {
  double start = 0;  // seconds, rounded to 1 decimal
  std::string text;
  bool operator==(const Cue&) const = default;
};
using Cues = std::vector<Cue>;

// The cues of WebVTT text: bytes that are not UTF-8 are dropped; each block (blocks are
// separated by empty lines; a line of spaces is no empty line) with a timing gives its last line of words with tags removed,
// character references resolved and white space collapsed, less what the block before already
// said.
Cues cues_from_vtt(std::string_view text);

// The cues of a caption file. Throws std::system_error when it cannot be read.
Cues vtt_cues(const std::filesystem::path& caption_file);

}  // namespace vt::channel
