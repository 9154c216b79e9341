/*
 * Ties a uniquely named directory to an object's lifetime: the constructor has mkdtemp make it,
 * and the destructor deletes the whole tree.
 */
#include "common/private_folder.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace vt {

PrivateFolder::PrivateFolder(const std::filesystem::path& parent, std::string_view prefix) {
  const std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the unique ending over the six X's in place, hence a mutable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {  // owner-only, unique name
    throw std::system_error(errno, std::generic_category(), "cannot make a private folder in " + parent.string());
  }
  path_ = buffer.data();
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vt
