#include "workspace/settings.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/atomic_write.hpp"
#include "common/files.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "workspace/environment.hpp"
#include "workspace/name_claim.hpp"

namespace vt::server {
namespace {

Json default_config() { return Json{{"folders", Json::array()}}; }

std::optional<Json> parse_object(const std::string& text) {
  auto parsed = json_io::parse(text);
  if (parsed && parsed->is_object()) return parsed;
  return std::nullopt;
}

// Loads for a writer: missing gives the default, broken is kept aside, unreadable throws.
Json load_for_writing(const fs::path& file) {
  const files::FileRead got = files::try_read_file(file);
  switch (got.state) {
    case files::ReadState::absent:
      return default_config();
    case files::ReadState::unreadable:
      throw std::system_error(got.error, "config.json cannot be read");
    case files::ReadState::read:
      break;
  }
  if (auto cfg = parse_object(got.text)) return *cfg;
  fs::path aside;
  try {
    aside = name_claim::keep_aside_as_broken(file);
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), "config.json is broken and cannot be kept aside");
  }
  log::line("local", "config.json could not be parsed; kept it as " + aside.filename().string() +
                         " and started from empty settings");
  return default_config();
}

}  // namespace

Json load_config() {
  const auto text = files::read_file_if_readable(env().config);
  if (!text) return default_config();
  return parse_object(*text).value_or(default_config());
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
