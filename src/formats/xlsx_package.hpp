#pragma once
// The only users of libzip and libxml2 in the xlsx reader: a read-only zip archive and a
// streaming XML reader over one of its entries. Both throw xlsx::Error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/xlsx_reader.hpp"

struct zip;
struct zip_file;
struct _xmlTextReader;

namespace vt::xlsx {

// A zip archive opened read-only; closed by the destructor. One thread at a time.
class Archive {
 public:
  explicit Archive(const std::filesystem::path& path);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Whether an entry of that name exists (compared without regard to case, as package part
  // names are).
  bool contains(const std::string& name) const;

 private:
  friend class XmlStream;
  zip* archive_ = nullptr;
};

// One archive entry parsed as it is unpacked, node by node, with no network access, no DTD
// loading and no entity expansion; a document type declaration is refused. Reading past
// `max_bytes` of unpacked data throws. The archive must outlive the stream.
class XmlStream {
 public:
  XmlStream(Archive& archive, const std::string& name, std::uint64_t max_bytes);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Moves to the next node; false at the end of the document.
  bool next();
  bool is_start() const;
  bool is_end() const;
  bool is_empty_element() const;
  int depth() const;
  // The element's name without its namespace prefix.
  std::string_view name() const;
  // An attribute by its name as written (no prefix), or by local name and namespace URI.
  std::optional<std::string> attribute(const char* name) const;
  std::optional<std::string> attribute(const char* local_name, const char* namespace_uri) const;
  // On a start element: all text inside it; leaves the stream on the element's end.
  std::string element_text();
  // On a start element: moves to its end, passing over everything inside.
  void skip_element();

  // Called from libxml2's callbacks.
  int pull(char* buffer, int length);
  void record_error(const char* message);

 private:
  [[noreturn]] void fail(const std::string& why) const;

  std::string name_;
  std::uint64_t max_bytes_;
  std::uint64_t read_bytes_ = 0;
  zip_file* file_ = nullptr;
  _xmlTextReader* reader_ = nullptr;
  std::string failure_;
  std::string parse_error_;
};

}  // namespace vt::xlsx
