/*
 * Supplies two credential stores behind one interface: one that refuses every read, write and
 * removal, and one that keeps its entries in a map. In the map store a single mutex guards the
 * entries, the usable flag and the failure counters. Its read, write and remove lock first, then
 * count down their own failure counter and only then touch the map, so a call that is made to fail
 * leaves the entries as they were.
 */
#include "dataprep/secrets/secret_backend.hpp"

namespace vt::dataprep {

namespace {

class NoSecretBackend : public SecretBackend {
 public:
  std::string name() override { return "none"; }
  bool usable() override { return false; }
  std::optional<std::string> read(const std::string&) override { throw SecretBackendError("no credential store"); }
  void write(const std::string&, const std::string&) override { throw SecretBackendError("no credential store"); }
  bool remove(const std::string&) override { throw SecretBackendError("no credential store"); }
};

}  // namespace

std::shared_ptr<SecretBackend> no_secret_backend() { return std::make_shared<NoSecretBackend>(); }

// Counts a planned failure down by one call and tells whether this call must fail. Set to 2, the
// first call leaves 1 and passes, the second reaches 0 and fails, and later calls pass because 0
// or less means nothing is planned. The caller must hold the mutex.
bool MemorySecretBackend::take_failure(int& countdown) {
  if (countdown <= 0) return false;
  return --countdown == 0;
}

bool MemorySecretBackend::usable() {
  std::lock_guard lock(mutex_);
  return usable_;
}

std::optional<std::string> MemorySecretBackend::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (take_failure(read_failure_)) throw SecretBackendError("read failed");
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretBackend::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (take_failure(write_failure_)) throw SecretBackendError("write failed");
  entries_[key] = value;
}

bool MemorySecretBackend::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (take_failure(remove_failure_)) throw SecretBackendError("removal failed");
  return entries_.erase(key) != 0;
}

void MemorySecretBackend::set_usable(bool usable) {
  std::lock_guard lock(mutex_);
  usable_ = usable;
}

// A new value replaces a countdown still in progress; 0 cancels it.
void MemorySecretBackend::fail_read(int k) {
  std::lock_guard lock(mutex_);
  read_failure_ = k;
}

void MemorySecretBackend::fail_write(int k) {
  std::lock_guard lock(mutex_);
  write_failure_ = k;
}

void MemorySecretBackend::fail_remove(int k) {
  std::lock_guard lock(mutex_);
  remove_failure_ = k;
}

std::map<std::string, std::string> MemorySecretBackend::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void MemorySecretBackend::put(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  entries_[key] = value;
}

}  // namespace vt::dataprep
