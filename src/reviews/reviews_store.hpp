#pragma once
// The reviews store on disk: in the home folder's .pipelines the monthly ledger of Google calls
// and the list of past runs, in .pipelines/raw the pulls kept for reuse, and the reports'
// folder in the My folder. Every file is replaced in one step, and the ledger and the run list
// are changed under the store's lock, so readers on other threads never see a part of a file.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/wall_clock.hpp"

namespace vt::reviews {

namespace fs = std::filesystem;

inline constexpr std::size_t kRunsKept = 60;

// The ledger of this month exists but cannot be read: nobody can tell how many calls are left,
// so none may be made. Its message is the sentence the user reads.
class LedgerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One saved pull as the reports read it.
struct RawPull {
  std::string trade;  // the trade as the user knows it
  std::string state;  // the state's code
  Json places;        // as Google returned them
};

class Store {
 public:
  using Clock = std::function<wall_clock::LocalTime()>;

  // `now` is the local clock of the ledger's month, the pulls' dates and the runs' times.
  Store(const fs::path& home, const fs::path& my_folder, Clock now = wall_clock::local_now);

  const fs::path& dir() const { return dir_; }  // .pipelines
  const fs::path& raw() const { return raw_; }  // .pipelines/raw
  const fs::path& out() const { return out_; }  // the reports' folder in the My folder
  const fs::path& my_folder() const { return my_folder_; }

  wall_clock::LocalTime now() const { return now_(); }
  std::string today() const;  // the local date, YYYY-MM-DD

  // "calls-YYYY-MM.json" of the current local month.
  fs::path calls_file() const;
  // This month's calls: 0 when the ledger is missing; nothing when it exists but cannot be
  // read, which must never count as no calls.
  std::optional<int> calls_used() const;
  // The sentence for a ledger that cannot be read.
  std::string ledger_problem() const;
  // Adds one call labelled "<Trade> <CODE>" with the time. Throws LedgerError when the
  // ledger exists but cannot be read (it is left as it is), std::system_error when it cannot
  // be written.
  void note_call(const std::string& label);

  // .pipelines/raw/<trade slug>/<CODE>.json
  fs::path raw_path(const std::string& trade, const std::string& code) const;
  // Whole days from the pull's `pulled` date to today; nothing when the file is missing,
  // unreadable or has no valid date.
  std::optional<int> raw_age_days(const std::string& trade, const std::string& code) const;
  // The places of a pull. Throws std::runtime_error when it cannot be read.
  Json raw_places(const std::string& trade, const std::string& code) const;
  // Writes the pull of a trade and state with today's date.
  void write_raw(const std::string& trade, const std::string& code, const std::string& city,
                 const Json& places) const;

  // Every readable pull: trade folders in sorted order, their files in sorted order.
  std::vector<RawPull> raw_pulls() const;

  // The run records, newest first; empty when missing or unreadable.
  Json runs() const;
  // Puts the record first, drops any older one with its id and keeps the newest 60.
  void add_run(const Json& record);

 private:
  fs::path dir_, raw_, out_, my_folder_;
  Clock now_;
  std::mutex lock_;  // the ledger's and the run list's read-change-write
};

}  // namespace vt::reviews
