#pragma once
// Two small relays to the vendor web service: the contact form (sent with the program's
// version) and the cloud-drive settings the page reads.
#include <filesystem>
#include <string>

#include "common/paths.hpp"
#include "http/http_types.hpp"

namespace vt::server::backup {

// The trimmed content of version.txt in `program_folder`; "dev" when missing or unreadable.
std::string program_version(const std::filesystem::path& program_folder = paths::program_dir());

Result post_contact(Request& request, Responder& out);
Result get_gdrive_config(Request& request, Responder& out);

}  // namespace vt::server::backup
