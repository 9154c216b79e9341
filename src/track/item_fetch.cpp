/*
 * Turns one search result into a staged item holding readable text or an error. fetch_item checks
 * the fetch rules and robots.txt, then takes either the PDF path, which saves the file and
 * extracts a preview, or the page path, which calls the given reader. Both start from the item's
 * own fields and add to them, and failures end in refused, so the caller gets the same shape of
 * result either way.
 */
#include "track/item_fetch.hpp"

#include "common/atomic_write.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "formats/pdf_text.hpp"
#include "track/fetch_rules.hpp"
#include "track/guarded_fetch.hpp"
#include "track/page_text.hpp"
#include "track/robots_check.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAllowed = "Not allowed by this site";
constexpr const char* kNoPdf = "Could not download the PDF";
constexpr const char* kNoText = "No readable text";
constexpr int kPdfPages = 3;
constexpr double kPdftotextSeconds = 30;
constexpr std::size_t kPdfTextChars = 4000;
constexpr std::size_t kPageTitleChars = 200;
constexpr std::size_t kPageTextChars = 200000;
constexpr std::size_t kErrorChars = 120;

Json refused(Json staged, const std::string& error) {
  staged["ok"] = false;
  staged["error"] = error;
  return staged;
}

std::string pdftotext(const fs::path& file) {
  const auto run = process::run_for_output(
      {"pdftotext", "-l", std::to_string(kPdfPages), "-layout", file.string(), "-"},
      kPdftotextSeconds);
  // A program that cannot be run, takes too long or fails gives empty text, which makes
  // pdf_preview_text turn to MuPDF.
  if (!run || run->timed_out || run->exit_status != 0) return "";
  return utf8::repair(run->output);
}

std::string mupdf_text(const fs::path& file) {
  try {
    std::string joined;
    for (const std::string& page : server::pdf_page_texts(file, kPdfPages))
      joined += (joined.empty() ? "" : " ") + page;
    return joined;
  } catch (const std::exception&) {
    return "";
  }
}

Json fetched_pdf(Json staged, const std::string& url, const fs::path& folder) {
  const std::optional<GuardedAnswer> answer = safe_get(url, kMaxPdf, 20);
  // The first bytes are checked because a server may answer 200 with an HTML page where a PDF was
  // expected.
  if (!answer || answer->status != 200 || !answer->body.starts_with("%PDF"))
    return refused(std::move(staged), kNoPdf);
  const fs::path file = folder / (random_id("", 32) + ".pdf");
  // Written before the preview is made, since both extractors read from the file.
  write_file_atomic(file, answer->body, 0600);
  staged["ok"] = true;
  staged["kind"] = "pdf";
  staged["file"] = file.string();
  staged["bytes"] = answer->body.size();
  staged["text"] = pdf_preview_text(file);
  return staged;
}

Json read_page_item(Json staged, const std::string& url, const PageReader& read_page) {
  const PageRead page = read_page(url);
  // A page that was read but is blank, or that failed without a message, gets the general "No
  // readable text"; otherwise the reader's own error is kept.
  if (!page.ok || vt::text::is_blank(page.text, vt::text::Space::unicode))
    return refused(std::move(staged), page.ok || page.error.empty() ? kNoText : page.error);
  std::string title = page.title;
  // The title falls back from the page to the search result and then to the address.
  if (title.empty()) title = field_text(staged, "title");
  if (title.empty()) title = url;
  staged["ok"] = true;
  staged["title"] = utf8::first_chars(title, kPageTitleChars);
  staged["text"] = utf8::first_chars(page.text, kPageTextChars);
  return staged;
}

}  // namespace

PageRead read_web_page(const std::string& url) {
  const PageText page = scrape_page(url);
  return {page.ok, page.error.value_or(""), page.title, page.text};
}

bool is_pdf_address(const std::string& url) {
  // Without a "?", find gives npos and the whole address is tested. "/Paper.PDF?x=1" counts as a
  // PDF, "/view?f=a.pdf" does not.
  return vt::text::ascii_lower(url.substr(0, url.find('?'))).ends_with(".pdf");
}

std::string pdf_preview_text(const fs::path& file) {
  std::string text = pdftotext(file);
  if (vt::text::is_blank(text, vt::text::Space::unicode)) text = mupdf_text(file);
  // White space is collapsed before the cut, so the padding that -layout adds does not use up the
  // character limit. A scanned PDF without text gives "" here and is still staged as ok.
  return utf8::first_chars(collapse_space(text), kPdfTextChars);
}

Json fetch_item(const Json& item, const fs::path& folder, const PageReader& read_page) {
  Json staged = item.is_object() ? item : Json::object();
  try {
    const std::string url = field_text(item, "url");
    // The order matters: robots_ok is not called for an address the fetch rules refuse.
    if (!check_url(url).empty() || !robots_ok(url)) return refused(std::move(staged), kNotAllowed);
    if (field_text(item, "kind") == "pdf" || is_pdf_address(url))
      return fetched_pdf(std::move(staged), url, folder);
    return read_page_item(std::move(staged), url, read_page);
  } catch (const std::exception& e) {
    // Built again from `item`, because `staged` may already have been moved from when the
    // exception arrives.
    return refused(item.is_object() ? item : Json::object(),
                   utf8::first_chars(utf8::repair(e.what()), kErrorChars));
  } catch (...) {
    return refused(item.is_object() ? item : Json::object(), "The item could not be fetched");
  }
}

}  // namespace vt::track
