#pragma once
// The one busy check over every kind of long job (data-flow runs, answers being streamed, and
// whatever later runs for minutes), which an update consults so that it never ends the program
// under a running job. A job registers itself for as long as it runs. Safe from any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::server::shared {

// One running job, counted from its start until the object goes away. Move-only.
class LongJob {
 public:
  LongJob() = default;  // counts nothing
  ~LongJob();
  LongJob(LongJob&& other) noexcept;
  LongJob& operator=(LongJob&& other) noexcept;
  LongJob(const LongJob&) = delete;
  LongJob& operator=(const LongJob&) = delete;

  // Stops counting this job (as its end would).
  void finish();

 private:
  friend LongJob start_long_job(std::string_view kind);
  explicit LongJob(std::string kind) : kind_(std::move(kind)) {}
  std::string kind_;  // empty once finished
};

// Registers one running job of `kind` ("data flow", "answer", ...) until the returned object
// goes away.
[[nodiscard]] LongJob start_long_job(std::string_view kind);

// The kinds of job running now, each named once, in the order they were first started.
std::vector<std::string> running_long_jobs();

}  // namespace vt::server::shared
