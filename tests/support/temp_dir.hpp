#pragma once
#include <filesystem>
#include <string>

namespace vt::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vt-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `data` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& data);
// The whole content of a file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The whole content of a file; "" when it is absent or cannot be read.
std::string read_file_or_empty(const std::filesystem::path& path);

}  // namespace vt::test
