#pragma once
// A user's document open for reading: the one way the document routes, previews, answers and
// the AI client's tools open a file whose bytes they read. Only regular files (and links to
// them) are documents; the file is opened without waiting for a writer, so a named pipe, a
// socket or a device in a folder never holds the caller. Errors are std::system_error with the
// file system's reason; their texts are the ones the logs have always shown.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::server {

class DocumentFile {
 public:
  // Opens `path` (O_NONBLOCK, O_CLOEXEC) and checks with fstat that it is a regular file.
  // Throws "cannot open the file" (with EISDIR when something is there but no regular file).
  static DocumentFile open(const std::filesystem::path& path);

  DocumentFile(DocumentFile&& other) noexcept;
  DocumentFile& operator=(DocumentFile&& other) noexcept;
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;
  ~DocumentFile();

  // The file's size in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  // Where the open file really lies (links resolved, as the kernel knows the descriptor): a
  // check on it holds for what was opened, even when the path has been swapped for a link
  // since. Throws "cannot resolve the file" when that cannot be told (the file was removed).
  std::filesystem::path real_path() const;
  // A name for exactly this open file, for readers that open by name (workbooks, PDF): opening
  // it gives this file, whatever has happened to its path since. Valid while this object lives.
  std::filesystem::path descriptor_path() const;

  // The path a person knows a file by, for messages: for a descriptor path, where that open
  // file lies; any other path as it is.
  static std::filesystem::path shown(const std::filesystem::path& path);

  // At most `max_bytes` from where the last read ended; fewer only at the end of the file.
  // Throws "cannot read the file".
  std::string read_up_to(std::size_t max_bytes);
  // One read of at most `capacity` bytes into `buffer`, retried when interrupted: the count
  // read, 0 at the end of the file, negative on an error (errno tells which).
  ssize_t read_some(char* buffer, std::size_t capacity);

 private:
  DocumentFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;  // as opened
  std::uint64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace vt::server
