/*
 * Builds the server's settings and hands them out by reference. read_environment combines
 * variables, defaults and derived paths; initialise puts the result on the heap and publishes it
 * through an atomic pointer. env reads that pointer without a lock and installs the settings first
 * when it is null, so the mutex only keeps installers apart.
 */
#include "workspace/environment.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "common/crypto.hpp"
#include "common/files.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "workspace/my_folder.hpp"

namespace vt::server {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

int parse_port(const std::string& text) {
  const std::string t = text::trim(text);
  // The limit of five characters keeps std::stoi from overflowing: "99999" is converted and then
  // fails the range test, while longer text becomes 0 and fails there too.
  bool digits = !t.empty() && t.size() <= 5 &&
                t.find_first_not_of("0123456789") == std::string::npos;
  int port = digits ? std::stoi(t) : 0;
  if (port < 1 || port > 65535)
    throw EnvironmentError("VT_LOCAL_PORT must be a whole number from 1 to 65535, not \"" +
                           text + "\"");
  return port;
}

std::string without_trailing_slash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// A missing or malformed map gives an empty object, so it does not stop the start.
Json read_vendor_map(const fs::path& file) {
  const auto text = files::read_file_if_readable(file);
  if (!text) return Json::object();
  auto parsed = json_io::parse(*text);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

// Installed environments are never freed: a reference handed out by env() stays valid for
// the life of the process, even after a test installs another one.
std::mutex install_mutex;
std::atomic<const Environment*> installed{nullptr};

}  // namespace

Environment read_environment() {
  Environment e;
  e.port = parse_port(setting("VT_LOCAL_PORT", "9720"));
  e.extra_bind = setting("VT_LOCAL_EXTRA_BIND", "");
  e.remote = without_trailing_slash(setting("VT_REMOTE", kDefaultRemote));
  // Made absolute so that a later change of the working directory does not move the paths derived
  // from it below.
  e.home = fs::absolute(paths::expand_tilde(setting("VT_LOCAL_HOME", "~/Veltrada")));
  e.token = setting("VT_LOCAL_TOKEN", "");
  // The 24 random bytes become 32 base64url characters, with no padding needed.
  if (e.token.empty()) e.token = crypto::base64url(crypto::random_bytes(24));
  e.ollama = without_trailing_slash(setting("VT_OLLAMA", "http://127.0.0.1:11434"));
  e.anthropic = without_trailing_slash(setting("VT_ANTHROPIC_URL", "https://api.anthropic.com"));
  e.places = without_trailing_slash(setting("VT_PLACES_URL", kDefaultPlaces));
  e.cloud_console = without_trailing_slash(setting("VT_CLOUD_CONSOLE", kDefaultCloudConsole));
  e.claude_download = setting("VT_CLAUDE_DOWNLOAD", kDefaultClaudeDownload);

  const fs::path program = paths::program_dir();
  e.ui = program / "ui";
  e.samples = program / "samples";
  e.config = e.home / "config.json";
  e.secrets = e.home / "secrets.json";
  e.cache = e.home / ".cache" / "research";
  e.trash = e.home / ".trash";
  e.my_folder = my_folder_in(e.home);
  e.vendor = read_vendor_map(e.ui / "vendor" / "map.json");

  e.allowed_hosts = {"127.0.0.1", "localhost"};
  if (!e.extra_bind.empty()) e.allowed_hosts.push_back(e.extra_bind);
  return e;
}

void initialise(Environment environment) {
  std::lock_guard lock(install_mutex);
  installed.store(new Environment(std::move(environment)));
}

void initialise() {
  std::lock_guard lock(install_mutex);
  // Tested under the lock: when two threads arrive together, the second finds the first one's
  // settings and keeps them, so both see the same random token.
  if (!installed.load()) installed.store(new Environment(read_environment()));
}

const Environment& env() {
  if (const Environment* e = installed.load()) return *e;
  initialise();
  // Not null here: initialise has either installed settings or thrown, and nothing sets the
  // pointer back to null.
  return *installed.load();
}

}  // namespace vt::server
