#pragma once
// The sentence of the StepError a call throws, or "(no error)".
#include <functional>
#include <string>

#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {

inline std::string step_error_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const StepError& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace vt::dataprep
