/*
 * Gives a test a scratch folder that lives as long as its TempDir object, plus small file helpers
 * whose reading half is handed on to the shared files code.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/files.hpp"

namespace vt::test {

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp writes the final name over the six X's in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& data) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) { return files::read_file(path); }

std::string read_file_or_empty(const std::filesystem::path& path) {
  return files::read_file_if_readable(path).value_or("");
}

}  // namespace vt::test
