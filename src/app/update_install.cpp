#include "app/update_install.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include "app/app_version.hpp"
#include "app/launcher_log.hpp"
#include "app/update_files.hpp"
#include "common/process.hpp"

namespace vt::app {
namespace {

namespace fs = std::filesystem;

// The installer that may be started for `pending`, or nothing (with the reason logged where it
// is not simply an update already installed or gone). Only the folder's own file of the
// version's name is ever started, and only with the digest it was verified against when it was
// downloaded, checked again now.
std::optional<fs::path> verified_installer(const fs::path& folder, const PendingUpdate& pending,
                                           const std::string& current_version) {
  if (!is_newer(pending.version, current_version)) return std::nullopt;
  const fs::path expected = installer_path(folder, pending.version);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(pending.file, ec))) return std::nullopt;
  if (pending.file != expected) {
    launcher_log("update refused: the pending installer is not in the updates folder");
    return std::nullopt;
  }
  if (sha256_of_file(expected) != pending.sha256) {
    launcher_log("update refused: checksum mismatch");
    return std::nullopt;
  }
  return expected;
}

}  // namespace

std::vector<std::string> installer_arguments(const InstallChoice& choice) {
  if (choice.background) return {"--updated", "--background"};
  if (choice.relaunch) return {"--updated"};
  return {};
}

bool install_pending(const fs::path& folder, const std::string& current_version,
                     const InstallChoice& choice) {
  const auto pending = read_pending(folder);
  if (!pending) return false;
  std::optional<fs::path> installer;
  try {
    installer = verified_installer(folder, *pending, current_version);
  } catch (const std::exception& error) {
    // A version text that names no file of the folder, or an installer that cannot be read.
    launcher_log(std::string("update refused: ") + error.what());
  }
  drop_pending(folder);
  if (!installer) return false;

  launcher_log("installing update " + pending->version);
  try {
    // A downloaded file need not be executable yet; the installer is the owner's alone.
    if (::chmod(installer->c_str(), 0700) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot mark " + installer->string());
    std::vector<std::string> argv = {installer->string()};
    for (auto& a : installer_arguments(choice)) argv.push_back(std::move(a));
    process::start_detached(argv);
  } catch (const std::exception& error) {
    launcher_log(std::string("update install failed: ") + error.what());
    return false;
  }
  return true;
}

}  // namespace vt::app
