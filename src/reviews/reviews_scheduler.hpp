#pragma once
// The reviews schedule: every 30 minutes while the program runs, the first due pipeline that
// fits its cap (and has the key it needs) is started.
#include <chrono>
#include <functional>

namespace vt::reviews {

inline constexpr std::chrono::seconds kSchedulerTick{1800};

// One look at the pipelines at the store's current time: starts at most one run; true when it
// did. A failure with one pipeline is logged and the next one is looked at.
bool scheduler_pass();

// Waits until the next pass is due.
using TickWait = std::function<void()>;
void sleep_one_tick();  // 1,800 seconds

// Starts the scheduler's daemon thread: forever, wait for the tick, then make a pass. Its
// first pass comes one tick after the start.
void start_scheduler(TickWait wait_for_tick = sleep_one_tick);

}  // namespace vt::reviews
