/*
 * The file layer the store's modules share: ids that can serve as file names, reads, and
 * whole-file writes. A plain read gives nothing for an unusable file of whatever cause. A writer
 * about to replace a file uses the stricter read, which tells missing from damaged and either
 * refuses or, in a repair scope, moves the damaged file aside. One lock for the whole process
 * covers a writer's read and write together.
 */
#include "dataprep/store/store_files.hpp"

#include <algorithm>

#include "common/atomic_write.hpp"
#include "common/crypto.hpp"
#include "common/files.hpp"
#include "common/folder_listing.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "common/wall_clock.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/store/store_folder.hpp"
#include "workspace/name_claim.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

std::string random_hex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // 16 bytes give 32 digits, the most a caller can get. Each byte yields its high four bits first:
  // 175 becomes "af".
  const std::string bytes = crypto::random_bytes(16);
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out.substr(0, digits);
}

// The file's path below the store folder when it lies there, else its name.
std::string name_below_store(const fs::path& file) {
  // Compares the paths as text without touching the disk, so it works for a file that cannot be
  // read. A result that starts with ".." lies outside the store.
  const fs::path relative = file.lexically_relative(home_folder() / ".dataprep");
  if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  return file.filename().string();
}

// Counts the live scopes of this thread, so a repair asked on one thread does not let another
// replace its damaged files. A scope must end on the thread it began on.
thread_local int repair_scopes = 0;

}  // namespace

std::recursive_mutex& store_lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::string clean_id(const Json& id) {
  std::string out;
  for (char c : text_form(id)) {
    // Counts kept characters, not those read. Others are dropped without a substitute, so "a.b"
    // and "ab" give the same id, and a text with no allowed character gives the empty id that
    // callers test for.
    if (out.size() == 64) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  }
  return out;
}

std::string clean_name(const std::string& name, std::size_t max_chars) {
  // Trimming first keeps leading spaces from using up the limit. A cut that falls just after a
  // space leaves that space at the end.
  return utf8::first_chars(text::trim_view(name), max_chars);
}

std::string new_flow_id() { return random_hex(12); }
std::string new_connection_id() { return random_hex(10); }

std::string new_run_id() {
  const std::string iso = wall_clock::local_now_iso();  // YYYY-MM-DDTHH:MM:SS
  std::string stamp;
  for (char c : iso.substr(0, 10))
    if (c != '-') stamp += c;
  stamp += '-';
  // Starts behind the "T" at index 10, so 14:05:09 becomes 140509. The fixed width of date and
  // time makes text order equal time order.
  for (char c : iso.substr(11))
    if (c != ':') stamp += c;
  return stamp + "-" + random_hex(4);
}

std::optional<Json> read_json_file(const fs::path& file) {
  const auto text = files::read_file_if_readable(file);
  if (!text) return std::nullopt;
  return json_io::parse(*text);
}

StoreFileError::StoreFileError(const fs::path& file, const std::string& why)
    : std::runtime_error("The saved file " + name_below_store(file) + " is damaged: " + why +
                         ". It was kept as it is."),
      file_(file),
      name_(name_below_store(file)) {}

RepairDamagedFiles::RepairDamagedFiles() { ++repair_scopes; }
RepairDamagedFiles::~RepairDamagedFiles() { --repair_scopes; }

std::optional<Json> read_for_writing(const fs::path& file, StoreShape shape) {
  const files::FileRead got = files::try_read_file(file);
  // Only a missing file reads as a first save; an unreadable one must not, or the caller would
  // overwrite it.
  if (got.state == files::ReadState::absent) return std::nullopt;
  std::string why;
  std::optional<Json> parsed;
  if (got.state == files::ReadState::unreadable) {
    why = "it cannot be read";
  } else if (!(parsed = json_io::parse(got.text))) {
    why = "it is not valid JSON";
  } else if (shape == StoreShape::list && !parsed->is_array()) {
    why = "it does not hold a list";
  } else if (shape == StoreShape::object && !parsed->is_object()) {
    why = "it does not hold a JSON object";
  } else {
    return parsed;
  }
  const StoreFileError damage(file, why);
  if (repair_scopes == 0) throw damage;
  // Afterwards the caller gets the same answer as for a missing file, and its write starts a new
  // one.
  const fs::path aside = server::name_claim::keep_aside_as_broken(file);
  log::line("dataprep", damage.name() + " was damaged (" + why + "); kept it as " + aside.filename().string() +
                            " and started a new one");
  return std::nullopt;
}

std::vector<fs::path> json_files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (const auto listing = files::FolderListing::open(folder))
    for (const auto& entry : listing->entries()) {
      fs::path path = folder / entry.name;
      if (path.extension() == ".json" && entry.name.front() != '.') found.push_back(std::move(path));
    }
  // The listing's order is not relied on. Pruning and listing runs need ascending names.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return found;
}

void write_json_file(const fs::path& file, const Json& value) {
  fs::create_directories(file.parent_path());
  write_file_atomic(file, json_io::encode_indented(value, 1));
}

}  // namespace vt::dataprep
