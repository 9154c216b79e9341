#pragma once
// Fetching one item into the private stage: a PDF is downloaded into the stage folder and its
// first pages turned into text; anything else is read as a web page. Every fetch obeys the
// fetch rules and robots.txt first.
#include <filesystem>
#include <functional>
#include <string>

#include "common/json.hpp"

namespace vt::track {

// What reading a web page gave: its title and text, or why there is none.
struct PageRead {
  bool ok = false;
  std::string error;
  std::string title;
  std::string text;
};
using PageReader = std::function<PageRead(const std::string& url)>;

// Reads a page with the page text extraction (fetched as a guarded request).
PageRead read_web_page(const std::string& url);

// Whether an address names a PDF by its ending: the part before any "?", lower-cased, ends in
// ".pdf".
bool is_pdf_address(const std::string& url);

// The item ({url, title, kind, date}) as staged: the item's fields with `ok` and either the
// content (`kind` "pdf" with `file`, `bytes` and `text`; a page's `title` and `text`) or an
// `error` the user can read. Never throws.
Json fetch_item(const Json& item, const std::filesystem::path& folder,
                const PageReader& read_page = read_web_page);

// The text of a PDF's first three pages: the pdftotext program (stopped after 30 seconds),
// else MuPDF when that fails or gives only white space; white-space runs as one space, cut to
// 4000 characters; "" when neither can read it.
std::string pdf_preview_text(const std::filesystem::path& file);

}  // namespace vt::track
