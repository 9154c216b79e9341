#pragma once
// One file sent to the cloud account: POST /qvl/public/desktop/backup with the fields key and
// path (and publish "1" for a folder being published) and the file part, streamed from disk.
#include <string>

#include "backup/backup_walk.hpp"
#include "common/json.hpp"

namespace vt::server::backup {

enum class Sent { stored, already_held, signed_out, storage_full, refused };

struct UploadAnswer {
  Sent outcome = Sent::refused;
  long status = 0;
  Json answer;  // the service's JSON answer; {} when it was not JSON
};

// Throws http::NetworkError when the service cannot be reached or does not answer in time, and
// std::system_error when the file cannot be opened.
UploadAnswer upload_file(const std::string& key, const std::string& relative_path,
                         const fs::path& file, bool publish);

}  // namespace vt::server::backup
