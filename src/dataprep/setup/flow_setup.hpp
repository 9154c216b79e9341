#pragma once
// The set-up tool's operation: one call stores a flow's secrets, builds and saves the flow
// (updating the flow of the same name), sets its schedule, runs it once and waits for the
// result. Runs only where data preparation was initialised (the desktop program). Safe from
// any thread: saves are serialised by the store's writer lock.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

inline constexpr int RUN_WAIT_SECONDS = 120;

// The answer of both tools where data preparation does not run in this process.
inline constexpr const char* kNotRunningText =
    "Veltrada is not running on this computer. Open the Veltrada app, then try again.";

struct SetupOptions {
  std::chrono::milliseconds run_wait = std::chrono::seconds(RUN_WAIT_SECONDS);
  std::chrono::milliseconds poll = std::chrono::milliseconds(400);
};

// The set-up outcome {flow_id, name, steps, updated_existing, schedule_text, run_text (when a
// run was started or refused)}. Everything is checked before the first secret is stored.
// Throws SetupError with the sentence for the client; a value that should be a whole number and
// is not (schedule interval, retries...) throws std::runtime_error.
Json setup_flow(const Json& arguments, const SetupOptions& options = {});

// The schedule the `schedule` argument asks for (with `next_run` when enabled), or nothing
// when the argument is absent, null or false. Throws as setup_flow does.
std::optional<Json> read_schedule_argument(const Json& arguments);

// Reads the run record every `poll` until it is "done" or "failed", at most `wait`; then the
// record as last read (nothing when it could never be read).
std::optional<Json> wait_for_run(const std::function<std::optional<Json>()>& read, std::chrono::milliseconds wait,
                                 std::chrono::milliseconds poll);

}  // namespace vt::dataprep
