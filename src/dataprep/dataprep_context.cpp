#include "dataprep/dataprep_context.hpp"

#include <cstdio>
#include <mutex>

#include "common/wall_clock.hpp"
#include "dataprep/store/store_folder.hpp"
#include "workspace/my_folder.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

struct EntryState {
  std::mutex mutex;
  bool initialised = false;
  fs::path my_folder;
  LogLine log;
  Scheduler* scheduler = nullptr;  // made once, never destroyed: run threads outlive everything
};

EntryState& entry() {
  static EntryState& state = *new EntryState();
  return state;
}

}  // namespace

void log_to_stderr(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void init(const fs::path& home, const fs::path& my_folder, LogLine log) {
  // The schedules' clock takes its offset now at the latest, before the companion app can
  // change the process's time zone.
  wall_clock::local_offset();
  // The home is kept in this process instead of being written into the environment, which
  // other threads are already reading.
  set_home_folder(home);
  auto& state = entry();
  std::lock_guard lock(state.mutex);
  state.initialised = true;
  state.my_folder = my_folder;
  state.log = std::move(log);
}

namespace {
std::mutex hook_mutex;
std::function<void()> written_hook;
}  // namespace

void on_files_written(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  written_hook = std::move(hook);
}

void files_written() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = written_hook;
  }
  if (hook) hook();
}

bool initialised() {
  auto& state = entry();
  std::lock_guard lock(state.mutex);
  return state.initialised;
}

fs::path my_folder() {
  auto& state = entry();
  {
    std::lock_guard lock(state.mutex);
    if (!state.my_folder.empty()) return state.my_folder;
  }
  return server::my_folder_in(home_folder());
}

LogLine data_prep_log() {
  auto& state = entry();
  std::lock_guard lock(state.mutex);
  return state.log ? state.log : LogLine(log_to_stderr);
}

Engine engine() { return Engine(store_folder() / "work"); }

Scheduler& start_scheduler() {
  auto& state = entry();
  Scheduler* scheduler = nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (state.scheduler == nullptr) {
      SchedulerSetup setup;
      setup.run_flow = [](const Json& flow, const RunOptions& options) { return engine().run(flow, options); };
      setup.log = state.log ? state.log : LogLine(log_to_stderr);
      state.scheduler = new Scheduler(std::move(setup));
    }
    scheduler = state.scheduler;
  }
  scheduler->start();
  return *scheduler;
}

Scheduler& sched() { return start_scheduler(); }

}  // namespace vt::dataprep
