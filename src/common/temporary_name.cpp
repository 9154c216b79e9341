/*
 * Builds sibling names from the target's name, the process id and a process-wide counter, and can
 * open such a file exclusively.
 */
#include "common/temporary_name.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vt::temporary_name {

namespace fs = std::filesystem;

fs::path beside(const fs::path& target, const Spelling& spelling) {
  static std::atomic<unsigned long> counter{0};
  std::string name;
  if (spelling.hidden) name += '.';
  name.append(target.filename().string(), 0, spelling.max_name_bytes);
  name += spelling.before_pid;
  name += std::to_string(::getpid());
  name += spelling.before_count;
  name += std::to_string(counter.fetch_add(1));
  name += spelling.suffix;
  return target.parent_path() / name;
}

CreatedFile create_beside(const fs::path& target, const Spelling& spelling, mode_t mode) {
  constexpr int kTries = 100;
  CreatedFile out;
  for (int tries = 0; tries <= kTries; ++tries) {
    out.path = beside(target, spelling);
    // O_EXCL makes a taken name fail with EEXIST, the one error worth another count; any other
    // ends the loop with fd -1.
    out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out.fd >= 0 || errno != EEXIST) break;
  }
  return out;
}

}  // namespace vt::temporary_name
