#pragma once
// The error of a step, connector or request that cannot run as configured. Its sentence tells
// the user what to fix and is shown to them unchanged.
#include <stdexcept>
#include <string>

namespace vt::dataprep {

class StepError : public std::runtime_error {
 public:
  explicit StepError(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace vt::dataprep
