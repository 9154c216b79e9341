// Previews of text documents: decoding, CSV and TSV rows with the delimiter sniff, JSON and
// NDJSON re-indenting, and the text sniff of files of unknown kind. The first byte picks the
// format; the rest is the file.
#include <cstdint>
#include <exception>
#include <string>

#include "documents/document_preview.hpp"
#include "formats/csv_text.hpp"
#include "formats/doc_text.hpp"
#include "fuzz_workspace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kFormats[] = {"csv", "tsv", "json", "ndjson", "txt", "md", "other"};
  const std::string format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  const auto path = vt::fuzz::scratch_file("document", data + 1, size - 1);
  try {
    (void)vt::server::preview(path, format, "loc_0000000000000000", "document", 0);
  } catch (const std::exception&) {
  }
  (void)vt::server::read_doc_text(path, format, 1000);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t rows = 0;
  vt::server::parse_csv(text, vt::server::sniff_delimiter(text, format), [&](auto& row) {
    (void)vt::server::csv_line(row);
    return ++rows < 1000;
  });
  return 0;
}
