#pragma once
// The error of a step, connector or request that cannot run as configured. Its sentence tells
// the user what to fix and is shown to them unchanged; a route answers it as 400.
#include <string>

#include "http/client_error.hpp"

namespace vt::dataprep {

class StepError : public server::BadRequest {
 public:
  explicit StepError(const std::string& sentence) : server::BadRequest(sentence) {}
};

}  // namespace vt::dataprep
