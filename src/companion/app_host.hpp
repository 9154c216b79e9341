#pragma once
// Loads the companion app's shared library and serves its request handler on a loopback port
// of its own, on a background thread for the life of the process.
#include <filesystem>

#include "companion/montavo_local.hpp"

namespace vt::companion {

// Loads `library`, runs its initialisation with `settings`, binds 127.0.0.1:`port` and serves
// the app there. Throws std::runtime_error describing what failed (nothing is served then).
// Not thread-safe: the caller serialises it.
void serve_app(const std::filesystem::path& library, const Settings& settings, int port);

}  // namespace vt::companion
