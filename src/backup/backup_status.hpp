#pragma once
// The backup's one process-wide report: "" (nothing to report), "ok", "offline" or "stopped",
// the sentence shown with "stopped", and the end of the last completed pass. The backup thread
// writes it, request threads clear it; a small lock keeps each read whole.
#include <string>

namespace vt::server::backup {

struct Report {
  std::string status;
  std::string message;
  double last = 0;  // seconds since the epoch; 0 for never
};

Report report();
void set_problem(const std::string& status, const std::string& message);
// Status and message back to "" (the last pass time stays).
void clear_problem();
// A pass completed: "ok" at `now`, unless a refusal ("stopped") is still reported.
void pass_completed(double now);

// Back to the start of the process (for tests).
void reset_report();

}  // namespace vt::server::backup
