#include "workspace/settings.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/wall_clock.hpp"
#include "workspace/environment.hpp"

namespace vt::server {
namespace {

Json default_config() { return Json{{"folders", Json::array()}}; }

enum class FileState { missing, unreadable, readable };

FileState read_text(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    return fs::exists(file, ec) || (ec && ec != std::errc::no_such_file_or_directory)
               ? FileState::unreadable
               : FileState::missing;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return FileState::unreadable;
  text = s.str();
  return FileState::readable;
}

std::optional<Json> parse_object(const std::string& text) {
  auto parsed = json_io::parse(text);
  if (parsed && parsed->is_object()) return parsed;
  return std::nullopt;
}

// Loads for a writer: missing gives the default, broken is kept aside, unreadable throws.
Json load_for_writing(const fs::path& file) {
  std::string text;
  switch (read_text(file, text)) {
    case FileState::missing:
      return default_config();
    case FileState::unreadable:
      throw std::system_error(errno ? errno : EIO, std::generic_category(),
                              "config.json cannot be read");
    case FileState::readable:
      break;
  }
  if (auto cfg = parse_object(text)) return *cfg;
  fs::path aside = file;
  aside += ".broken-" + wall_clock::file_stamp(wall_clock::now_seconds());
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) throw std::system_error(ec, "config.json is broken and cannot be kept aside");
  log::line("local", "config.json could not be parsed; kept it as " + aside.filename().string() +
                         " and started from empty settings");
  return default_config();
}

}  // namespace

Json load_config() {
  std::string text;
  if (read_text(env().config, text) != FileState::readable) return default_config();
  return parse_object(text).value_or(default_config());
}

void save_config(const Json& cfg) {
  const auto& e = env();
  fs::create_directories(e.home);
  write_file_atomic(e.config, json_io::encode_indented(cfg, 2));
}

std::mutex& config_lock() {
  static std::mutex mutex;
  return mutex;
}

Json update_config(const std::function<void(Json&)>& change) {
  std::lock_guard lock(config_lock());
  Json cfg = load_for_writing(env().config);
  change(cfg);
  save_config(cfg);
  return cfg;
}

}  // namespace vt::server
