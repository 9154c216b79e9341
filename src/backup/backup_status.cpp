/*
 * Holds the latest backup outcome in one process-wide record; its readers and writers take the
 * same lock, so status, message and time are seen together.
 */
#include "backup/backup_status.hpp"

#include <mutex>

namespace vt::server::backup {
namespace {

std::mutex report_lock;
Report current;

}  // namespace

Report report() {
  std::lock_guard lock(report_lock);
  return current;
}

void set_problem(const std::string& status, const std::string& message) {
  std::lock_guard lock(report_lock);
  current.status = status;
  current.message = message;
}

void clear_problem() { set_problem("", ""); }

void pass_completed(double now) {
  std::lock_guard lock(report_lock);
  // Returning here also leaves the last pass time as it was.
  if (current.status == "stopped") return;
  current.status = "ok";
  current.message.clear();
  current.last = now;
}

void reset_report() {
  std::lock_guard lock(report_lock);
  current = Report{};
}

}  // namespace vt::server::backup
