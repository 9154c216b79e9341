#include "backup/backup_walk.hpp"

#include <chrono>
#include <system_error>

namespace vt::server::backup {

std::optional<Signature> signature_of(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  return Signature{std::chrono::floor<std::chrono::seconds>(since_epoch).count(), size};
}

void walk_files(const fs::path& root, const fs::path& start,
                const std::function<void(const std::string&, const fs::path&)>& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const bool hidden = path.filename().string().starts_with(".");
    std::error_code kind_ec;
    const auto status = it->symlink_status(kind_ec);
    if (kind_ec) continue;
    if (fs::is_directory(status)) {
      if (hidden) it.disable_recursion_pending();
      continue;
    }
    if (hidden || !fs::is_regular_file(status)) continue;
    visit(path.lexically_relative(root).generic_string(), path);
  }
}

}  // namespace vt::server::backup
