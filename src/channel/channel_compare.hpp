#pragma once
// The comparison page of a channel: how often its videos follow each pattern against the top
// videos of the creators in the creator reference, the changes that would matter most, its own
// top videos against its bottom ones, where the value sits in hook and body, how it opens and
// cuts, and the usual order of beats.
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::channel {

using PageFiles = std::vector<std::pair<std::string, std::string>>;

// File name → page: nothing with fewer than 3 videos with typed beats, else the comparison
// page. Throws std::runtime_error when the reference lacks a key the page needs.
PageFiles compare_build(const std::string& name, const Json& results, const Json& reference);

// A paired-bar chart: each row (label, A percentage, B percentage, note).
struct PairRow {
  std::string label;
  double a = 0, b = 0;
  std::string note;
};
std::string pairs(const std::vector<PairRow>& rows, const std::string& label_a,
                  const std::string& label_b);

// The "Frames and edit" section against the reference's frame groups, or empty text.
std::string frames_html(const Json& results, const Json& frame_reference);

}  // namespace vt::channel
