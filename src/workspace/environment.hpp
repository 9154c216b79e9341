#pragma once
// The workspace server's settings from the environment, its constants and derived paths,
// computed once per process. Computing them creates no folder, opens no port and starts no
// thread, so the console program can use the same functions.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace vt::server {

namespace fs = std::filesystem;

// A setting that cannot be used (for example a port that is no whole number).
class EnvironmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Environment {
  int port = 9720;                 // VT_LOCAL_PORT
  std::string extra_bind;          // VT_LOCAL_EXTRA_BIND: one more address to listen on
  std::string remote;              // VT_REMOTE: the vendor web service, without a trailing "/"
  fs::path home;                   // VT_LOCAL_HOME: the workspace home folder
  std::string token;               // VT_LOCAL_TOKEN, else random: the per-launch write token
  std::string ollama;              // VT_OLLAMA
  std::string anthropic;           // VT_ANTHROPIC_URL
  std::string places;              // VT_PLACES_URL: the Google Places API (New)
  std::string cloud_console;       // VT_CLOUD_CONSOLE: the Google Cloud console's base address
  std::string claude_download;     // VT_CLAUDE_DOWNLOAD: Claude Desktop's download page

  fs::path ui;          // the ui folder beside the program
  fs::path samples;     // the samples folder beside the program
  fs::path config;      // config.json in the home folder
  fs::path secrets;     // secrets.json in the home folder
  fs::path cache;       // .cache/research in the home folder
  fs::path trash;       // .trash in the home folder
  fs::path my_folder;   // my_folder_in(home) (created on first use)
  Json vendor = Json::object();  // ui/vendor/map.json, or empty

  std::vector<std::string> allowed_hosts;  // "127.0.0.1", "localhost" and extra_bind
};

inline constexpr const char* kDefaultRemote = "https://veltrada.example";
inline constexpr const char* kDefaultPlaces = "https://places.googleapis.com";
inline constexpr const char* kDefaultCloudConsole = "https://console.cloud.google.com";
inline constexpr const char* kDefaultClaudeDownload = "https://claude.ai/download";
inline constexpr const char* kCredentialService = "Veltrada";

// Reads the settings from the process environment. Throws EnvironmentError.
Environment read_environment();

// Installs the environment for this process (once; later calls replace it, for tests).
void initialise(Environment environment);
// Installs read_environment() unless an environment is installed already. Throws
// EnvironmentError.
void initialise();

// The installed environment; initialise() is run first when none is installed yet.
const Environment& env();

}  // namespace vt::server
