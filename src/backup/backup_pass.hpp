#pragma once
// The backup pass and the thread that runs it: at start, then whenever woken and at the latest
// 600 seconds after the previous pass ended.
#include <string>

#include "backup/backup_upload.hpp"

namespace vt::server::backup {

inline constexpr int kPassInterval = 600;  // seconds between passes at the latest
inline constexpr int kSaveInterval = 10;   // seconds between saves of the state during a pass

// One pass over the My folder: sends each covered file of a sendable size whose signature
// differs from the recorded one, records what went out (also when the pass ends early) and
// updates the report. Without an account key or with an empty selection it does nothing.
void backup_once();

// What an upload's answer means for the walk: go on, or end it with a refusal reported.
// The refusal's sentence, or "" when the walk goes on.
std::string refusal_message(Sent outcome);

// Starts the backup thread (once per process; later calls do nothing).
void start_backup_thread();

}  // namespace vt::server::backup
