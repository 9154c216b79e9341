// Flow schedules: a JSON schedule object through next_run and describe, and the same bytes as
// a five-field cron expression.
#include <cstdint>
#include <exception>
#include <string_view>

#include "common/json_io.hpp"
#include "dataprep/schedule/schedule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto after = vt::wall_clock::make_time(2024, 2, 29, 23, 59);
  try {
    (void)vt::dataprep::cron_next(text, after);
  } catch (const vt::dataprep::ScheduleError&) {
  }
  const auto schedule = vt::json_io::parse(text);
  if (!schedule) return 0;
  try {
    (void)vt::dataprep::next_run(*schedule, after);
  } catch (const vt::dataprep::ScheduleError&) {
  }
  try {
    (void)vt::dataprep::describe(*schedule);
    (void)vt::dataprep::schedule_retries(*schedule);
    (void)vt::dataprep::schedule_retry_wait(*schedule);
  } catch (const vt::dataprep::ScheduleError&) {
  }
  return 0;
}
