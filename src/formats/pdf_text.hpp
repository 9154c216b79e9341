#pragma once
// Plain text of PDF files through MuPDF (the only user of MuPDF in the program).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::server {

// The text of every page in page order, each page as "[page N]" on a line of its own followed
// by its text, pages joined by a line break. Stops after the first page at which the text
// gathered so far passes `limit` characters, and cuts the result to `limit` characters.
// Throws std::runtime_error for a file that is not a readable PDF, one that needs a password,
// or a page that cannot be read. Safe from any thread (each thread uses its own MuPDF context).
std::string pdf_text(const std::filesystem::path& path, std::size_t limit);

// The text of the first `max_pages` pages (fewer when the document is shorter), one string per
// page, without page markers. Throws as pdf_text does.
std::vector<std::string> pdf_page_texts(const std::filesystem::path& path, int max_pages);

}  // namespace vt::server
