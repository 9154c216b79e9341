#pragma once
#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace vt {

// Replaces `target` with `data` in one step: the bytes go to a hidden temporary file of a name
// unique to this writer (created exclusively with `mode`, whatever the umask), which is flushed
// to disk and renamed over the target. A reader sees the old file or the new one, never a part.
// Throws std::system_error on failure and leaves no temporary file behind.
void write_file_atomic(const std::filesystem::path& target, std::string_view data,
                       mode_t mode = 0644);

// As write_file_atomic, with the permission bits of the file it replaces, so that a file only
// its owner may read stays that way; a new file gets `mode_if_new`.
void write_file_atomic_keeping_mode(const std::filesystem::path& target, std::string_view data,
                                    mode_t mode_if_new = 0600);

}  // namespace vt
