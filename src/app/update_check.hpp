#pragma once
// The update check: asks the vendor web service for its update descriptor, downloads a newer
// installer into the updates folder while computing its SHA-256 digest, keeps it only when the
// digest is the one the descriptor gives, and records it as pending and ready.
#include <filesystem>
#include <string>

namespace vt::app {

// Where a check looks and what it compares against.
struct UpdateSource {
  std::string remote;              // the vendor web service, without a trailing "/"
  std::filesystem::path folder;    // the updates folder
  std::string current_version;     // the running program's version
};

inline constexpr const char* kDescriptorPath = "/qvl/public/download/windows/latest.json";
inline constexpr double kUpdateEveryS = 21600;

// One check. Afterwards either nothing changed, or the verified installer and pending.json are
// in the folder and the shared UPDATE_READY holds its version. Every failure is logged
// ("update check failed: ...", "update refused: ...") and swallowed.
void check_for_update(const UpdateSource& source);

// Checks at once and then every kUpdateEveryS seconds, on a thread of its own that is never
// joined.
void start_update_checks(UpdateSource source);

}  // namespace vt::app
