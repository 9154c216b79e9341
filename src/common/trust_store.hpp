#pragma once
// The certificates that the program's TLS connections trust. The HTTP client verifies against
// the system's CA bundle, which the system's certificate tools keep (local authorities added
// by the administrator included); this module only checks that the bundle is there.
#include <filesystem>
#include <optional>
#include <string>

namespace vt::trust_store {

// The CA bundle the HTTP client was built to use.
std::filesystem::path system_ca_bundle();

// Nothing when `bundle` is a readable file holding at least one certificate; else the reason.
std::optional<std::string> problem(const std::filesystem::path& bundle);

}  // namespace vt::trust_store
