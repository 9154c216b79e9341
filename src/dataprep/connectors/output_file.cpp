#include "dataprep/connectors/output_file.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "common/atomic_write.hpp"
#include "common/folder_listing.hpp"
#include "common/temporary_name.hpp"

namespace vt::dataprep::connectors {

namespace fs = std::filesystem;

namespace {

// ".<name>.part-<pid>-<n>": hidden, so that no listing shows a file while it is written.
constexpr temporary_name::Spelling kHiddenOutput{
    .hidden = true, .before_pid = ".part-", .before_count = "-", .suffix = ""};

// The usual mode of a new file, which the umask narrows as it would for any program.
constexpr mode_t kNewFileMode = 0666;

std::mutex& lock_of(const fs::path& target) {
  static std::mutex guard;
  static std::map<std::string, std::mutex> locks;  // one per target ever written; never shrinks
  std::error_code ignored;
  const fs::path key = fs::weakly_canonical(fs::absolute(target), ignored);
  std::lock_guard lock(guard);
  return locks[key.empty() ? target.string() : key.string()];
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id in a temporary name of `target_name` (hidden, or in the visible spelling of
// earlier versions: "<name>.part-<pid>-<n>"), or 0 when the name is no such file.
pid_t writer_of(std::string_view name, const std::string& target_name) {
  if (!name.starts_with(target_name) && name.starts_with('.')) name.remove_prefix(1);
  if (!name.starts_with(target_name)) return 0;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(".part-")) return 0;
  name.remove_prefix(6);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view pid = name.substr(0, dash);
  if (!all_digits(pid) || !all_digits(name.substr(dash + 1)) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Whether the process that wrote a temporary file is gone. This process's own files are
// leftovers too: the caller holds the target's lock, so none of its writes is under way.
bool writer_ended(pid_t pid) {
  if (pid == ::getpid()) return true;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_leftovers(const fs::path& target) {
  const std::string name = target.filename().string();
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const auto listing = files::FolderListing::open(folder);
  if (!listing) return;
  for (const auto& entry : listing->entries()) {
    if (entry.type != files::EntryType::file && entry.type != files::EntryType::unknown) continue;
    const pid_t pid = writer_of(entry.name, name);
    if (pid <= 0 || !writer_ended(pid)) continue;
    std::error_code ignored;
    fs::remove(folder / entry.name, ignored);
  }
}

}  // namespace

TargetLock::TargetLock(const fs::path& target) : lock_(lock_of(target)) { remove_leftovers(target); }

OutputFile::OutputFile(const fs::path& target) : target_(target) {
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const mode_t mode = replacement_mode(target, kNewFileMode);
  const auto created = temporary_name::create_beside(target, kHiddenOutput, mode);
  if (created.fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a file beside " + target.string());
  path_ = created.path;
  // The writers that fill the file keep its inode and so this mode, exactly the target's.
  const bool moded = !replacing || ::fchmod(created.fd, mode) == 0;
  const int error = errno;
  ::close(created.fd);
  if (!moded) {
    std::error_code ignored;
    fs::remove(path_, ignored);
    throw std::system_error(error, std::generic_category(), "cannot set the mode of " + path_.string());
  }
}

OutputFile::~OutputFile() {
  if (moved_) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
}

void OutputFile::move_over_target() {
  move_over(path_, target_);
  moved_ = true;
}

void copy_and_append(const fs::path& target, const fs::path& rows, const fs::path& into) {
  std::ifstream old(target, std::ios::binary);
  if (!old) throw std::runtime_error("cannot open " + target.string() + " to append");
  std::ofstream out(into, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + into.string());
  char last = '\n';
  char buffer[1 << 16];
  while (old.read(buffer, sizeof buffer) || old.gcount() > 0) {
    const auto got = old.gcount();
    last = buffer[got - 1];
    if (!out.write(buffer, got)) break;
  }
  if (old.bad()) throw std::runtime_error("cannot read " + target.string());
  if (last != '\n') out.put('\n');
  std::ifstream added(rows, std::ios::binary);
  if (!added) throw std::runtime_error("cannot read the rows to append");
  if (added.peek() != std::ifstream::traits_type::eof()) out << added.rdbuf();
  if (!out.flush()) throw std::runtime_error("cannot append to " + target.string());
  out.close();
  if (!out) throw std::runtime_error("cannot append to " + target.string());
}

}  // namespace vt::dataprep::connectors
