#pragma once
// Whole files read into memory, under one rule for what went wrong: a file is absent when
// nothing is at its path (no such entry, or a file where the path needs a folder); anything
// else that stops the read (a folder at the path, no permission, an input error) makes it
// unreadable. Safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vt::files {

enum class ReadState { read, absent, unreadable };

struct FileRead {
  ReadState state = ReadState::absent;
  std::string text;       // the whole content, when read
  std::error_code error;  // why it was not read, otherwise
};

// Reads the whole file at `path`; failures are told by the outcome, never thrown.
FileRead try_read_file(const std::filesystem::path& path);

// The whole content of the file at `path`. Throws std::system_error "cannot read <path>"
// when it is absent or unreadable.
std::string read_file(const std::filesystem::path& path);

// The whole content of the file at `path`; nothing when it is absent or unreadable.
std::optional<std::string> read_file_if_readable(const std::filesystem::path& path);

}  // namespace vt::files
