#pragma once
// New files and folders under names that nobody else holds. Each name is claimed in one step
// that fails when the name is taken (a rename that refuses to replace, else a hard link, a new
// folder or an exclusive create), so two writers racing for one name both keep their content:
// the later one moves on to the next name of its sequence. Content is prepared under a hidden
// temporary name beside the target, so a new file appears whole or not at all.
// Every call here is safe from any thread; failures throw std::system_error.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vt::server::name_claim {

namespace fs = std::filesystem;

// The n-th name (n = 1, 2, ...) that a writer tries for one item.
using NameSequence = std::function<std::string(int n)>;

// The name itself, then the name with " (n)" before its extension (the text from its last ".";
// none when it holds no "."): "report.csv", "report (2).csv", "report (3).csv".
NameSequence numbered_before_extension(std::string name);

// Moves the file or folder `from` to `to` unless something is there already; false then, and
// `from` stays where it is. Both must lie on one file system (else EXDEV is thrown).
bool move_if_free(const fs::path& from, const fs::path& to);

// Moves a file or folder into `folder` under the first free name of `names` and returns its
// new path. Across file systems the item is copied (modification times kept, links copied as
// links) and the original removed only once the copy is in place.
fs::path move_to_free_name(const fs::path& from, const fs::path& folder,
                           const NameSequence& names);

// Writes `data` as a new file in `folder` under the first free name of `names`.
fs::path write_to_free_name(const fs::path& folder, const NameSequence& names,
                            std::string_view data);

// Hands a writer of pieces to the producer of a file's content.
using ContentProducer = std::function<void(const std::function<void(std::string_view)>& write)>;

// The same, with the content written piece by piece as `produce` hands it over, straight into
// the hidden temporary file: nothing is held whole. When `produce` throws, the temporary file
// is removed and nothing appears.
fs::path write_to_free_name(const fs::path& folder, const NameSequence& names,
                            const ContentProducer& produce);

// Copies the regular file `source` into `folder` under the first free name of `names`,
// keeping its modification time.
fs::path copy_to_free_name(const fs::path& source, const fs::path& folder,
                           const NameSequence& names);

// Copies the regular file `source` to `target` unless something is there already (false then).
bool copy_if_free(const fs::path& source, const fs::path& target);

// Moves a damaged file out of its writers' way, beside itself as "<name>.broken-<local time>"
// (then "-2", "-3", ... within one second), and returns where it went. Nothing is replaced.
fs::path keep_aside_as_broken(const fs::path& file);

}  // namespace vt::server::name_claim
