/*
 * Reads and rewrites the secrets file as one JSON object. A change goes through update_secrets,
 * which takes the in-process mutex, then the file lock, reads strictly, applies the change and
 * saves. load_secrets takes neither lock and answers an empty map where the strict read throws.
 */
#include "workspace/account_secrets.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/atomic_write.hpp"
#include "common/files.hpp"
#include "common/json_io.hpp"
#include "workspace/environment.hpp"

namespace vt::server {
namespace {

// Holds an exclusive flock on the home folder's secrets lock file for its lifetime, so that
// the desktop and console programs never interleave their read-change-write.
class SecretsFileLock {
 public:
  explicit SecretsFileLock(const fs::path& file) {
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
    // the lock beyond this object's life.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open the secrets lock");
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here;
        // errno is saved first because close may change it.
        int saved = errno;
        ::close(fd_);
        throw std::system_error(saved, std::generic_category(), "cannot lock the secrets");
      }
    }
  }
  // Closing the only descriptor releases the flock.
  ~SecretsFileLock() { ::close(fd_); }
  SecretsFileLock(const SecretsFileLock&) = delete;
  SecretsFileLock& operator=(const SecretsFileLock&) = delete;

 private:
  int fd_ = -1;
};

// The parsed file; nothing when it is missing; throws SecretsError when it exists but is not a
// readable JSON object.
std::optional<Json> read_strict(const fs::path& file) {
  const files::FileRead got = files::try_read_file(file);
  if (got.state == files::ReadState::absent) return std::nullopt;
  if (got.state == files::ReadState::unreadable) throw SecretsError("secrets.json cannot be read");
  auto parsed = json_io::parse(got.text);
  if (!parsed || !parsed->is_object())
    throw SecretsError("secrets.json is not a JSON object; it was left as it is");
  return parsed;
}

}  // namespace

Json load_secrets() {
  try {
    return read_strict(env().secrets).value_or(Json::object());
  } catch (const SecretsError&) {
    return Json::object();
  }
}

std::string secret_value(const Json& secrets, const std::string& name) {
  return json_io::text_member(secrets, name.c_str());
}

void save_secrets(const Json& secrets) {
  const auto& e = env();
  fs::create_directories(e.home);
  Json kept = Json::object();
  // Only empty texts are left out; values of other types are written as they are.
  for (const auto& [name, value] : secrets.items())
    if (!(value.is_string() && value.get<std::string>().empty())) kept[name] = value;
  write_file_atomic(e.secrets, json_io::encode_indented(kept, 2), 0600, ExistingMode::narrow);
}

std::mutex& secrets_lock() {
  static std::mutex mutex;
  return mutex;
}

// `change` must not call update_secrets itself, as the mutex is not recursive. If it throws,
// nothing is saved and both locks are released.
void update_secrets(const std::function<void(Json&)>& change) {
  const auto& e = env();
  std::lock_guard lock(secrets_lock());
  fs::create_directories(e.home);
  // The lock has its own file because saving replaces secrets.json by a rename, and a lock on that
  // would stay with the old file.
  SecretsFileLock file_lock(e.home / ".secrets.lock");
  Json secrets = read_strict(e.secrets).value_or(Json::object());
  change(secrets);
  save_secrets(secrets);
}

}  // namespace vt::server
