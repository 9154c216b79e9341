#pragma once
// Names for files that are written first and renamed over (or linked to) their target later:
// beside the target, in its folder, and never given twice, neither to two threads of one
// process (a counter) nor to two processes (the process id). Each writer keeps its own
// spelling, which other code recognises (hidden names that scans skip, ".part" copies that
// are never taken for documents).
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::temporary_name {

// [.]<the target's name, at most max_name_bytes of it><before_pid><pid><before_count><count><suffix>
struct Spelling {
  bool hidden = false;
  std::string_view before_pid;
  std::string_view before_count;
  std::string_view suffix;
  std::size_t max_name_bytes = std::string::npos;
};

// ".<name>.<pid>.<n>.tmp": hidden, so that scans never list it (atomic replacements).
inline constexpr Spelling kHiddenTmp{
    .hidden = true, .before_pid = ".", .before_count = ".", .suffix = ".tmp"};
// ".<name>.<pid>.<n>.part", the name cut to 64 bytes so that the whole stays within the file
// system's limit: hidden, for content prepared before it claims a free name.
inline constexpr Spelling kHiddenPart{.hidden = true,
                                      .before_pid = ".",
                                      .before_count = ".",
                                      .suffix = ".part",
                                      .max_name_bytes = 64};
// "<name>.<pid>-<n>.part": a download of a research copy; the copies' readers skip ".part".
inline constexpr Spelling kPartEnding{
    .hidden = false, .before_pid = ".", .before_count = "-", .suffix = ".part"};
// "<name>.part-<pid>-<n>": a cloud copy on its way.
inline constexpr Spelling kPartInfix{
    .hidden = false, .before_pid = ".part-", .before_count = "-", .suffix = ""};

// A temporary name beside `target` that no other call in any running process gives.
std::filesystem::path beside(const std::filesystem::path& target, const Spelling& spelling);

struct CreatedFile {
  std::filesystem::path path;
  int fd = -1;  // open for writing; -1 when nothing could be created (errno says why)
};

// Creates a new file under a temporary name beside `target`, exclusively, with `mode` (as
// narrowed by the umask). A name left by a crashed writer whose process id came back is
// skipped for the next one, up to 100 times.
CreatedFile create_beside(const std::filesystem::path& target, const Spelling& spelling,
                          mode_t mode);

}  // namespace vt::temporary_name
