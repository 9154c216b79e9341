#pragma once
#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace vt {

// What the file replacing an existing target may be read and written by.
enum class ExistingMode {
  keep,    // the target's own permission bits: replacing a file never widens or narrows it
  narrow,  // the target's bits, but never beyond the mode asked (owner-only files stay so)
};

// The permission bits a file replacing `target` gets: `mode` when there is no target, else the
// target's as `existing` says.
mode_t replacement_mode(const std::filesystem::path& target, mode_t mode,
                        ExistingMode existing = ExistingMode::keep);

// Moves the finished file `temp` over `target` in one step: `temp` is flushed to disk before
// the rename and the folder after it, so that even after a power cut the target holds the old
// content or the new, whole. Throws std::system_error (and leaves `temp`) on failure.
void move_over(const std::filesystem::path& temp, const std::filesystem::path& target);

// Replaces `target` with `data` in one step: the bytes go to a hidden temporary file of a name
// unique to this writer (created exclusively, with the replacement mode above whatever the
// umask), which is flushed to disk and renamed over the target. A reader sees the old file or
// the new one, never a part. Throws std::system_error on failure and leaves no temporary file
// behind.
void write_file_atomic(const std::filesystem::path& target, std::string_view data,
                       mode_t mode = 0644, ExistingMode existing = ExistingMode::keep);

// As write_file_atomic, with the permission bits of the file it replaces, so that a file only
// its owner may read stays that way; a new file gets `mode_if_new`.
void write_file_atomic_keeping_mode(const std::filesystem::path& target, std::string_view data,
                                    mode_t mode_if_new = 0600);

}  // namespace vt
