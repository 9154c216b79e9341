#pragma once
// Documents for the tests of text extraction: PDFs written by hand (plain or encrypted) and
// Word documents of hand-written XML.
#include <filesystem>
#include <string>
#include <vector>

namespace vt::server {

namespace fs = std::filesystem;

// A PDF with one page per text (lines split at "\n"), in Helvetica; ASCII texts only.
void write_pdf(const fs::path& path, const std::vector<std::string>& pages);
// The PDF at `plain` saved to `locked` with AES-256 and a user password.
void encrypt_pdf(const fs::path& plain, const fs::path& locked, const std::string& password);
// A Word document whose body holds this XML (w: prefix bound).
void write_docx(const fs::path& path, const std::string& body_xml);

}  // namespace vt::server
