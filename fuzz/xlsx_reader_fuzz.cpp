// Workbooks and Word documents (zip archives of XML parts) as the previews and answers read
// them.
#include <cstdint>
#include <exception>

#include "formats/docx_text.hpp"
#include "formats/xlsx_reader.hpp"
#include "fuzz_workspace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = vt::fuzz::scratch_file("book.xlsx", data, size);
  vt::xlsx::ReadOptions options;
  options.max_entry_bytes = 16u << 20;
  options.max_tab_rows = 501;
  options.max_tab_cells = 1'000'000;
  try {
    (void)vt::xlsx::xlsx_tabs(path, options);
  } catch (const std::exception&) {
  }
  try {
    (void)vt::server::docx_text(path, 200000);
  } catch (const std::exception&) {
  }
  return 0;
}
