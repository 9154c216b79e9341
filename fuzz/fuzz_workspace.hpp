#pragma once
// What the fuzz targets share: a throw-away workspace with every outside service on a closed
// local port, and scratch files for readers that take a path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vt::fuzz {

// Installs, once, a workspace in a fresh folder under $TMPDIR (scripts/fuzz points it into the
// fuzz build, which it empties before each run): the home folder, a user home for
// "~", and the vendor service, Ollama, Anthropic and the desktop program's port all on
// 127.0.0.1 port 9, where nothing listens. Nothing a target does leaves the computer.
void install_workspace();

// The folder that holds the workspace and the scratch files.
const std::filesystem::path& workspace_root();

// Writes the bytes to a file named `name` in a scratch folder of the workspace, replacing what
// was there, and returns its path.
std::filesystem::path scratch_file(std::string_view name, const std::uint8_t* data,
                                   std::size_t size);

}  // namespace vt::fuzz
