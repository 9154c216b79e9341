#include "backup/backup_state.hpp"

#include <mutex>

#include "common/atomic_write.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "workspace/environment.hpp"

namespace vt::server::backup {
namespace {

std::mutex& state_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

fs::path backup_state_path() { return env().home / ".cache" / "backup_state.json"; }

SentFiles load_backup_state() {
  SentFiles sent;
  auto text = files::read_file_if_readable(backup_state_path());
  if (!text) return sent;
  // Parsed into a sorted map rather than the program's order-keeping JSON, whose lookups are
  // linear: a state of tens of thousands of files is read on every pass.
  const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return sent;
  for (const auto& [path, entry] : parsed.items()) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_integer() ||
        !entry[1].is_number_unsigned())
      continue;
    sent[path] = Signature{entry[0].get<std::int64_t>(), entry[1].get<std::uint64_t>()};
  }
  return sent;
}

void record_sent(const SentFiles& sent) {
  if (sent.empty()) return;
  std::lock_guard lock(state_lock());
  SentFiles all = load_backup_state();
  for (const auto& [path, signature] : sent) all[path] = signature;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [path, signature] : all)
    out[path] = nlohmann::json::array({signature.modified, signature.size});
  const fs::path target = backup_state_path();
  fs::create_directories(target.parent_path());
  write_file_atomic(target, out.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

}  // namespace vt::server::backup
