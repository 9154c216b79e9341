// Claude's labelling answers, read into beats.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "channel/beat_labels.hpp"
#include "channel/structure_formula.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vt::Json beats;
  try {
    beats = vt::channel::beats_from_answer(text);
  } catch (const vt::channel::LabelError&) {
    return 0;
  }
  double last = -INFINITY;
  for (const vt::Json& beat : beats) {
    // Only objects of the seven types with finite, ordered times come out.
    const double t = beat.at("t").get<double>();
    if (!std::isfinite(t) || t < last || !vt::channel::is_beat_type(beat.at("type").get<std::string>()))
      std::abort();
    last = t;
  }
  if (!beats.empty()) {
    vt::Json video = {{"dur", 30.0}, {"beats", beats}};
    vt::channel::prep(video);
    vt::channel::formula(vt::Json::array({video}));
  }
  return 0;
}
