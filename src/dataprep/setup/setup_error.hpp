#pragma once
// The failure of a set-up or status call that the AI client must fix: its message is the whole
// answer the client gets back.
#include <stdexcept>
#include <string>

namespace vt::dataprep {

class SetupError : public std::runtime_error {
 public:
  explicit SetupError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vt::dataprep
