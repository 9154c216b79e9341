#pragma once
// A user's document open for reading: the one way the document routes, previews, answers and
// the AI client's tools open a file whose bytes they read. Errors are std::system_error with
// the file system's reason; their texts are the ones the logs have always shown.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::server {

class DocumentFile {
 public:
  // Opens `path` for reading. Throws "cannot open the file".
  static DocumentFile open(const std::filesystem::path& path);
  // Opens `path` for reading without waiting for a writer (a named pipe never holds the
  // caller), and only when it is a regular file: anything else throws "cannot open the file"
  // (with EISDIR when it is there but no regular file).
  static DocumentFile open_regular(const std::filesystem::path& path);

  DocumentFile(DocumentFile&& other) noexcept;
  DocumentFile& operator=(DocumentFile&&) = delete;
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;
  ~DocumentFile();

  // The file's size in bytes when it was opened by open_regular, else now. Throws "stat".
  std::uint64_t size() const;
  // At most `max_bytes` from where the last read ended; fewer only at the end of the file.
  // Throws "cannot read the file".
  std::string read_up_to(std::size_t max_bytes);
  // One read of at most `capacity` bytes into `buffer`, retried when interrupted: the count
  // read, 0 at the end of the file, negative on an error (errno tells which).
  ssize_t read_some(char* buffer, std::size_t capacity);

 private:
  DocumentFile(int fd, std::optional<std::uint64_t> size) : fd_(fd), size_(size) {}
  int fd_;
  std::optional<std::uint64_t> size_;
};

}  // namespace vt::server
