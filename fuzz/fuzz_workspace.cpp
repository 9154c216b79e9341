/*
 * Builds a temporary folder tree and points the process's environment at it before the server code
 * is initialised. The root is made on first use and kept in a function-local static, so the
 * variables, folders and scratch files share one path for the life of the process. Setup runs
 * once, while a scratch file is rewritten on each call.
 */
#include "fuzz_workspace.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "workspace/environment.hpp"

namespace vt::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNowhere = "http://127.0.0.1:9";

fs::path make_root() {
  std::string pattern = (fs::temp_directory_path() / "vt-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs this writable string, which afterwards
  // holds the real folder path.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

const fs::path& workspace_root() {
  static const fs::path root = make_root();
  return root;
}

void install_workspace() {
  static const bool installed = [] {
    const fs::path& root = workspace_root();
    fs::create_directories(root / "user");
    ::setenv("HOME", (root / "user").c_str(), 1);
    ::setenv("VT_LOCAL_HOME", (root / "home").c_str(), 1);
    ::setenv("VT_LOCAL_PORT", "9", 1);
    ::setenv("VT_REMOTE", kNowhere, 1);
    ::setenv("VT_OLLAMA", kNowhere, 1);
    ::setenv("VT_ANTHROPIC_URL", kNowhere, 1);
    ::setenv("VT_LOCAL_TOKEN", "fuzz-token", 1);
    // The variables above must be set first, because the server's environment is read here.
    server::initialise(server::read_environment());
    fs::create_directories(root / "home" / "My Veltrada");
    fs::create_directories(root / "scratch");
    return true;
  }();
  (void)installed;
}

fs::path scratch_file(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const fs::path path = workspace_root() / "scratch" / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace vt::fuzz
