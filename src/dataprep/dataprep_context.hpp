#pragma once
// Data preparation's state in the desktop program's process: the home and My folders given at
// start, and the one scheduler. The console program never calls init, which is how its tools
// tell that data preparation runs in another process.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "dataprep/engine/engine.hpp"
#include "dataprep/schedule/scheduler.hpp"

namespace vt::dataprep {

// Writes one line to standard error and flushes it; lines of several threads never mix.
void log_to_stderr(const std::string& line);

// Keeps the home folder (the store, the secret fallback file and the file steps use it from
// now on), the My folder's real path and the log. Called once by the server's start.
void init(const std::filesystem::path& home, const std::filesystem::path& my_folder, LogLine log);
// Whether init ran in this process.
bool initialised();
// The My folder given to init, or the home folder's (server::my_folder_in).
std::filesystem::path my_folder();
// The log given to init, or standard error.
LogLine data_prep_log();

// Sets what runs after a file step has written a file: the server resets its document scan
// cache, so that a file a flow saves into the My folder is listed at once. Safe from any thread.
void on_files_written(std::function<void()> hook);
// Runs that hook (nothing when none is set).
void files_written();

// A new run engine working in the store's `work` folder.
Engine engine();

// Makes the scheduler (runs through engine(), the log given to init), starts its thread and
// gives it; later calls give the same one.
Scheduler& start_scheduler();
// The scheduler, made and started by start_scheduler when there is none yet.
Scheduler& sched();

}  // namespace vt::dataprep
