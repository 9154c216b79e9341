#include "app/update_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/app_version.hpp"
#include "app/launcher_log.hpp"
#include "app/update_files.hpp"
#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "workspace/update_state.hpp"

namespace vt::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkBytes = 1048576;

struct Descriptor {
  std::string version;
  std::string url;     // a path on the vendor web service
  std::string sha256;  // 64 lower-case hexadecimal digits
};

bool is_digest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string text_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    throw std::runtime_error(std::string("the descriptor has no text ") + key);
  return it->get<std::string>();
}

Descriptor fetch_descriptor(const std::string& remote) {
  const http::Response answer = http::get(remote + kDescriptorPath, 15);
  if (!answer.ok()) throw std::runtime_error("HTTP " + std::to_string(answer.status));
  const auto parsed = json_io::parse(answer.body);
  if (!parsed || !parsed->is_object()) throw std::runtime_error("the descriptor is no JSON object");
  Descriptor d{text_of(*parsed, "version"), text_of(*parsed, "url"), text_of(*parsed, "sha256")};
  // The path is appended to the service's address, so it must not lead to another host.
  if (d.url.empty() || d.url[0] != '/' || d.url.rfind("//", 0) == 0)
    throw std::runtime_error("the descriptor's url is no path");
  if (!is_digest(d.sha256)) throw std::runtime_error("the descriptor's sha256 is no digest");
  return d;
}

[[noreturn]] void fail_with_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A new file written in chunks of 1 MiB while its SHA-256 digest is computed.
class HashedFile {
 public:
  explicit HashedFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0) fail_with_errno("cannot create " + path.string());
    chunk_.reserve(kChunkBytes);
  }
  ~HashedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  HashedFile(const HashedFile&) = delete;
  HashedFile& operator=(const HashedFile&) = delete;

  // False once a write has failed.
  bool append(std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t take = std::min(piece.size(), kChunkBytes - chunk_.size());
      chunk_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (chunk_.size() == kChunkBytes && !write_chunk()) return false;
    }
    return true;
  }

  // Writes the rest, flushes the file to disk and closes it; the digest of everything appended.
  // Throws std::system_error when any write failed.
  std::string finish() {
    if (write_chunk() && ::fsync(fd_) != 0) error_ = errno;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && !error_) error_ = errno;
    if (error_) throw std::system_error(error_, std::generic_category(), "cannot write the download");
    return digest_.hex_digest();
  }

 private:
  bool write_chunk() {
    if (error_) return false;
    digest_.update(chunk_);
    std::size_t done = 0;
    while (done < chunk_.size()) {
      const ssize_t n = ::write(fd_, chunk_.data() + done, chunk_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    chunk_.clear();
    return true;
  }

  int fd_;
  int error_ = 0;
  std::string chunk_;
  crypto::Sha256 digest_;
};

// The body of `url` written into `part`; its digest. Throws on any failure.
std::string download_into(const std::string& url, const fs::path& part) {
  HashedFile file(part);
  http::Request request;
  request.url = url;
  request.timeout_s = 600;
  const http::Response answer =
      http::send_streamed(request, [&file](std::string_view piece) { return file.append(piece); });
  const std::string digest = file.finish();
  if (!answer.ok()) throw std::runtime_error("HTTP " + std::to_string(answer.status));
  return digest;
}

// Removes the ".part" file when a download does not end in a verified installer.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  ~PartFile() {
    std::error_code ignored;
    if (!kept_) fs::remove(path_, ignored);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// Makes sure `installer` holds the descriptor's file: an existing file with the right digest is
// used as it is, anything else is downloaded again. False when the download's digest is not the
// expected one (nothing is kept then).
bool fetch_installer(const UpdateSource& source, const Descriptor& d, const fs::path& installer) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(installer, ec)) &&
      sha256_of_file(installer) == d.sha256)
    return true;
  PartFile part(installer.string() + ".part");
  if (download_into(source.remote + d.url, part.path()) != d.sha256) {
    launcher_log("update refused: checksum mismatch");
    return false;
  }
  // Owner-only and executable: on this system the installer is started as a program.
  if (::chmod(part.path().c_str(), 0700) != 0) fail_with_errno("cannot mark the installer");
  if (::rename(part.path().c_str(), installer.c_str()) != 0) fail_with_errno("cannot keep the installer");
  part.keep();
  return true;
}

}  // namespace

void check_for_update(const UpdateSource& source) {
  try {
    const Descriptor d = fetch_descriptor(source.remote);
    if (!is_version_text(d.version)) {
      launcher_log("update refused: the version is not dotted whole numbers");
      return;
    }
    if (!is_newer(d.version, source.current_version)) return;
    paths::create_private_folders(source.folder);
    const fs::path installer = installer_path(source.folder, d.version);
    if (!fetch_installer(source, d, installer)) return;
    write_pending(source.folder, PendingUpdate{d.version, installer, d.sha256});
    launcher_log("update ready for next launch: " + d.version);
    server::shared::set_update_ready(d.version);
  } catch (const std::exception& error) {
    launcher_log(std::string("update check failed: ") + error.what());
  }
}

void start_update_checks(UpdateSource source) {
  std::thread([source = std::move(source)] {
    for (;;) {
      check_for_update(source);
      std::this_thread::sleep_for(std::chrono::duration<double>(kUpdateEveryS));
    }
  }).detach();
}

}  // namespace vt::app
