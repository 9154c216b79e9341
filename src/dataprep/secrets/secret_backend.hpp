#pragma once
// Where data-prep secrets live when a credential store answers: one entry per name under the
// service "Veltrada". Three backends: the Secret Service through libsecret, "none" (no store,
// so everything goes to the owner-only fallback file), and an in-memory store for tests.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vt::dataprep {

// A credential-store call that did not complete (locked, gone, refused, a prompt needed).
class SecretBackendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One credential store. Calls may come from any thread; each backend serialises its own.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // The backend's name, shown by the status route.
  virtual std::string name() = 0;
  // Whether the store can be used right now (asked before every operation; never throws and
  // never waits for a person).
  virtual bool usable() = 0;
  // The entry under `key`, or nothing when there is none. Throws SecretBackendError.
  virtual std::optional<std::string> read(const std::string& key) = 0;
  // Creates or replaces the entry. Throws SecretBackendError.
  virtual void write(const std::string& key, const std::string& value) = 0;
  // Removes the entry; true when there was one. Throws SecretBackendError.
  virtual bool remove(const std::string& key) = 0;
};

// The Secret Service of the session bus, through libsecret. Usable only when the session bus
// is named in DBUS_SESSION_BUS_ADDRESS (no bus is ever launched), the service answers and its
// default collection exists and is unlocked; no call ever prompts.
std::shared_ptr<SecretBackend> libsecret_backend();

// No credential store: never usable.
std::shared_ptr<SecretBackend> no_secret_backend();

// A store in memory that can be told to fail: the k-th read, write or removal from now
// (counting from 1) throws SecretBackendError, once.
class MemorySecretBackend : public SecretBackend {
 public:
  std::string name() override { return "memory"; }
  bool usable() override;
  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;

  void set_usable(bool usable);
  void fail_read(int k);
  void fail_write(int k);
  void fail_remove(int k);
  // A copy of every entry.
  std::map<std::string, std::string> entries() const;
  // Puts an entry in place without counting a write (to prepare a test).
  void put(const std::string& key, const std::string& value);

 private:
  bool take_failure(int& countdown);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  bool usable_ = true;
  int read_failure_ = 0;
  int write_failure_ = 0;
  int remove_failure_ = 0;
};

}  // namespace vt::dataprep
