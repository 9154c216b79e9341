#pragma once
// The error of a step, connector or request that cannot run as configured. Its sentence tells
// the user what to fix and is shown to them unchanged; the data-prep routes answer it as 400.
#include <stdexcept>
#include <string>

namespace vt::dataprep {

class StepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fails a step that needs a part this build lacks.
[[noreturn]] inline void not_installed(const std::string& what) {
  throw StepError("The " + what + " is not installed in this app build.");
}

}  // namespace vt::dataprep
