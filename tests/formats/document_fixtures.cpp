/*
 * Builds the PDF and Word files that the text tests read. write_pdf assembles a PDF as a string:
 * it numbers the objects, records the byte offset of each while appending, and ends with the table
 * of these offsets. encrypt_pdf passes such a file through MuPDF to get a locked copy, and
 * write_docx wraps body XML in the parts of a Word package and leaves the zipping to write_zip.
 */
#include "formats/document_fixtures.hpp"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "formats/xlsx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

// Parentheses delimit a PDF string and the backslash escapes, so these three get a backslash in
// front: a(b becomes (a\(b).
std::string pdf_string(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string page_content(const std::string& text) {
  // Sets the font F1 at 11 points with 14 points between lines and starts one inch from the left,
  // 72 points below the top of the 792-point page. Each T* then moves down one line.
  std::string out = "BT /F1 11 Tf 14 TL 72 720 Td ";
  std::size_t start = 0;
  // With <= an empty text still gives one empty line. For "a\nb", of size 3, `start` goes 0, 2, 4
  // and the loop ends after two lines.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out += pdf_string(text.substr(start, nl - start)) + " Tj T* ";
    start = nl + 1;
  }
  return out + "ET";
}

}  // namespace

void write_pdf(const fs::path& path, const std::vector<std::string>& pages) {
  std::vector<std::string> objects;  // object i + 1
  std::string kids;
  // Objects refer to each other by number before they exist, so the numbering is fixed in advance:
  // 1 catalog, 2 page tree, page i at 3 + 2i, its content at 4 + 2i, the font last. Two pages take
  // 3 to 6 and the font is 7. The order of the push_back calls below must match.
  const std::size_t font = 3 + 2 * pages.size();
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string content = page_content(pages[i]);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(4 + 2 * i) + " 0 R /Resources << /Font << /F1 " +
                      std::to_string(font) + " 0 R >> >> >>");
    // Length covers the content alone, without the line breaks that set it off from the keywords.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the table must point at the first byte of "N 0
    // obj".
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // One more than there are objects: entry 0 is the required head of the list of free objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto at : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes, counting the space and the newline at its end, since
    // readers find entries by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  test::write_file(path, pdf);
}

void encrypt_pdf(const fs::path& plain, const fs::path& locked, const std::string& password) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) throw std::runtime_error("no MuPDF context");
  pdf_document* doc = nullptr;
  bool ok = true;
  // fz_try is built on setjmp. Without this, the value given to `doc` inside the block could be
  // lost when an error jumps out, and the cleanup would see a stale pointer.
  fz_var(doc);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, plain.c_str());
    pdf_write_options options = pdf_default_write_options;
    options.do_encrypt = PDF_ENCRYPT_AES_256;
    // The same password goes in as user and as owner password. A longer one is cut to fit the
    // field, with its last byte left alone.
    std::strncpy(options.upwd_utf8, password.c_str(), sizeof options.upwd_utf8 - 1);
    std::strncpy(options.opwd_utf8, password.c_str(), sizeof options.opwd_utf8 - 1);
    pdf_save_document(ctx, doc, locked.c_str(), &options);
  }
  // Runs after success and after an error alike; `doc` is still null if opening failed, which
  // MuPDF's drop functions accept.
  fz_always(ctx) { pdf_drop_document(ctx, doc); }
  // Only notes the failure, so that the context can be dropped before the C++ exception leaves the
  // function.
  fz_catch(ctx) { ok = false; }
  fz_drop_context(ctx);
  if (!ok) throw std::runtime_error("cannot encrypt the PDF");
}

void write_docx(const fs::path& path, const std::string& body_xml) {
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  // The package relationship points to word/document.xml. `body_xml` goes in unescaped, so it must
  // be well-formed and may use only the prefixes w and mc, which are bound here.
  test::xlsx_fixtures::write_zip(
      path, {{"[Content_Types].xml",
              "<?xml version=\"1.0\"?><Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
             {"_rels/.rels",
              "<?xml version=\"1.0\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
             {"word/document.xml",
              "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + w +
                  "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                  "<w:body>" +
                  body_xml + "</w:body></w:document>"}});
}

}  // namespace vt::server
