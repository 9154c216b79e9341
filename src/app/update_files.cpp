/*
 * Handles the files that carry an update from its download to a later launch: it names them,
 * writes, reads and deletes the pending record as JSON, and computes file digests. Nothing is kept
 * in memory between calls; the folder passed in is what ties them together.
 */
#include "app/update_files.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "app/app_version.hpp"
#include "common/files.hpp"
#include "common/atomic_write.hpp"
#include "common/crypto.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"

namespace vt::app {

fs::path updates_folder() { return paths::program_data_dir() / "updates"; }

fs::path installer_path(const fs::path& folder, const std::string& version) {
  if (!is_version_text(version))
    throw std::invalid_argument("the update's version is not dotted whole numbers");
  return folder / ("Veltrada-Setup-" + version);
}

fs::path pending_file(const fs::path& folder) { return folder / "pending.json"; }

std::optional<PendingUpdate> read_pending(const fs::path& folder) {
  const auto text = files::read_file_if_readable(pending_file(folder));
  if (!text) return std::nullopt;
  const auto parsed = json_io::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // The members are returned unchecked, so a caller must verify version, path and digest before
  // starting anything.
  return PendingUpdate{json_io::text_member(*parsed, "version"), json_io::text_member(*parsed, "file"),
                       json_io::text_member(*parsed, "sha256")};
}

void write_pending(const fs::path& folder, const PendingUpdate& pending) {
  const Json record{
      {"version", pending.version}, {"file", pending.file.string()}, {"sha256", pending.sha256}};
  write_file_atomic(pending_file(folder), json_io::encode_answer(record), 0600);
}

void drop_pending(const fs::path& folder) {
  std::error_code ignored;
  fs::remove(pending_file(folder), ignored);
}

std::string sha256_of_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  crypto::Sha256 digest;
  std::vector<char> buffer(1 << 20);
  // The last read usually comes up short and sets the fail bit, yet gcount still counts its bytes,
  // so the digest is updated before the stream is tested again. A 2.5 MiB file is hashed as 1, 1
  // and 0.5 MiB.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end also sets the fail bit; only the bad bit marks a real read error.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return digest.hex_digest();
}

}  // namespace vt::app
