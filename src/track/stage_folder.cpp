/*
 * Keeps short-lived JSON documents on disk, one folder per account, with the files as the only
 * state. A caller gets the folder from stage_dir, which also sweeps out old files, names a
 * document with random_id and stores it with write_stage_file. An id that comes back in a later
 * request goes through clean_stage_id before read_stage_file joins it to a path.
 */
#include "track/stage_folder.hpp"

#include <cctype>
#include <chrono>
#include <system_error>

#include "common/atomic_write.hpp"
#include "common/crypto.hpp"
#include "common/files.hpp"
#include "common/json_io.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace fs = std::filesystem;

namespace {

constexpr auto kStageLife = std::chrono::hours(24);

// Letters, digits, "_" and "-" stay; every other character becomes "_".
std::string folder_name(std::string_view account) {
  std::string name(account);
  for (char& c : name) {
    // std::isalnum is undefined for negative values, so the byte is made unsigned first. Dots and
    // slashes are replaced too, so "../a" becomes "___a" and stays one folder name.
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-') c = '_';
  }
  return name;
}

void prune(const fs::path& folder) {
  std::error_code ec;
  const auto oldest = fs::file_time_type::clock::now() - kStageLife;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Errors on one entry have their own code, so a file that vanishes meanwhile is skipped
    // without ending the loop.
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) continue;
    const auto changed = it->last_write_time(entry_ec);
    if (!entry_ec && changed < oldest) fs::remove(it->path(), entry_ec);
  }
}

}  // namespace

fs::path stage_dir(std::string_view account) {
  const fs::path folder = settings().stage_root / folder_name(account);
  fs::create_directories(folder);
  prune(folder);
  return folder;
}

std::string random_id(std::string_view prefix, std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // One byte gives two digits, rounded up: 5 digits take 3 bytes and leave the last half unused.
  const std::string bytes = crypto::random_bytes((digits + 1) / 2);
  std::string id(prefix);
  for (std::size_t i = 0; i < digits; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i / 2]);
    id += kHex[i % 2 == 0 ? b >> 4 : b & 15];
  }
  return id;
}

void write_stage_file(const fs::path& folder, const std::string& id, const Json& stage) {
  write_file_atomic(folder / (id + ".json"), json_io::encode_answer(stage), 0600);
}

std::string clean_stage_id(std::string_view id) {
  std::string clean;
  for (char c : id)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') clean += c;
  return clean;
}

std::optional<Json> read_stage_file(const fs::path& folder, const std::string& id) {
  const std::optional<std::string> text = files::read_file_if_readable(folder / (id + ".json"));
  if (!text) return std::nullopt;
  std::optional<Json> parsed = json_io::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace vt::track
