#pragma once
// The server's three secrets (anthropic_key, account_key, google_key), kept in secrets.json in
// the home folder with owner-only permissions. The desktop and console programs share it.
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/json.hpp"

namespace vt::server {

inline constexpr const char* kAnthropicKey = "anthropic_key";
inline constexpr const char* kAccountKey = "account_key";
inline constexpr const char* kGoogleKey = "google_key";

// secrets.json exists but cannot be read or parsed; writers refuse to replace it.
class SecretsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The secrets map {name: text}; empty when the file is missing, unreadable or malformed.
// Takes no lock.
Json load_secrets();

// The text of one secret in a map, or "" when it is absent, empty or not a text.
std::string secret_value(const Json& secrets, const std::string& name);

// Stores a whole map: written to a temporary file created owner-only (0600) and renamed over
// secrets.json. Throws on failure.
void save_secrets(const Json& secrets);

// The in-process secrets lock (writers hold it from load to save).
std::mutex& secrets_lock();

// The change every writer makes: holds the secrets lock and a file lock shared with the other
// program from load to save, loads the map strictly (a file that exists but cannot be parsed
// raises SecretsError instead of being overwritten), applies `change` and saves. An empty
// value removes the name.
void update_secrets(const std::function<void(Json&)>& change);

}  // namespace vt::server
