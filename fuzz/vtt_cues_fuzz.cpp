// Caption files from video sites, read into timed words.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "channel/vtt_cues.hpp"
#include "common/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const vt::channel::Cue& cue : vt::channel::cues_from_vtt(text)) {
    // Every cue has words, and they are UTF-8 that a JSON encoder takes.
    if (cue.text.empty() || !vt::utf8::is_valid(cue.text)) std::abort();
  }
  return 0;
}
