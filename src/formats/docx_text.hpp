#pragma once
// Plain text of Word (.docx) documents: the paragraphs of the main document part, in order.
#include <cstddef>
#include <filesystem>
#include <string>

namespace vt::server {

// The text of each paragraph of the document's body (table cells and text boxes included), one
// line per paragraph; tabs and line breaks inside a paragraph are kept. Cut to `limit`
// characters. Throws xlsx::Error (the package reader's error) for a file that is not a readable
// Word document. Safe from any thread.
std::string docx_text(const std::filesystem::path& path, std::size_t limit);

}  // namespace vt::server
