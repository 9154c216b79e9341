// The creator reference file from the vendor web service, made into a channel's comparison
// and value pages: any reference either gives pages or is refused with an error.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "channel/channel_compare.hpp"
#include "common/json_io.hpp"

namespace {

vt::Json channel_results() {
  vt::Json results = vt::Json::array();
  for (int i = 0; i < 9; ++i)
    results.push_back({{"url", "https://www.youtube.com/shorts/v" + std::to_string(i)},
                       {"title", "Video"},
                       {"views", (9 - i) * 100},
                       {"dur", 30.0},
                       {"frames", {{"cuts_per_10s", 1.0 + i}, {"face_first_frame", i % 2 == 0}}},
                       {"beats", vt::Json::array({{{"t", 0.0}, {"type", "curiosity"}},
                                                  {{"t", 6.0 + i}, {"type", "proof"}},
                                                  {{"t", 25.0}, {"type", "ask"}}})}});
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vt::Json results = channel_results();
  auto reference = vt::json_io::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reference || !reference->is_object()) return 0;
  try {
    vt::channel::compare_build("Channel", results, *reference);
  } catch (const std::runtime_error&) {
    // A reference that lacks what the pages need is refused.
  }
  return 0;
}
