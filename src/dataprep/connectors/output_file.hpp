#pragma once
// The files a flow's output goes through on its way to the target: hidden temporary files
// beside the target, the one lock per target that keeps two writes of it apart, and the
// removal of temporary files that an ended process left behind.
#include <filesystem>
#include <mutex>

namespace vt::dataprep::connectors {

// Holds the lock of one target for its lifetime; two writes of the same file (however its path
// is spelled) never overlap in this process. On taking it, temporary files of that target left
// by a process that has ended are removed.
class TargetLock {
 public:
  explicit TargetLock(const std::filesystem::path& target);

 private:
  std::unique_lock<std::mutex> lock_;
};

// A new hidden file ".<target's name>.part-<pid>-<n>" beside the target, empty, with the mode
// the target has (a new target: the usual mode for new files). Removed when the object goes
// away unless it was moved over the target.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Moves the finished file over the target in one step, synced before and after.
  void move_over_target();

 private:
  std::filesystem::path path_;
  std::filesystem::path target_;
  bool moved_ = false;
};

// Fills `into` with the bytes of `target` followed by those of `rows`, on a line of their own
// when the target's last line has no end. Throws std::runtime_error when a file cannot be read
// or written (a full disk among them); the target itself is never written.
void copy_and_append(const std::filesystem::path& target, const std::filesystem::path& rows,
                     const std::filesystem::path& into);

}  // namespace vt::dataprep::connectors
