/*
 * Fetches a page and turns its HTML into a title and readable text. scrape_page checks the
 * answer's status, site and content type, then hands the HTML to read_page, which tries the
 * libxml2 tree first and patterns second. If the text is too short and the HTML looks built by
 * scripts, the page is rendered and read by the same route once more. Whatever the outcome, the
 * result travels in one PageText, which failed() marks with an error.
 */
#include "track/page_text.hpp"

#include <array>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "formats/html_tree.hpp"
#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "common/text_pattern.hpp"
#include "track/render_page.hpp"

namespace vt::track {
namespace {

using vt::text::Space;

const std::vector<std::string> kStripTags = {"script", "style",  "noscript", "template",
                                             "svg",    "nav",    "header",   "footer",
                                             "aside",  "form",   "iframe"};

// Tried in this order, and the first path with a large enough element wins, even if a later path
// would match a longer one.
constexpr std::array<const char*, 5> kMainXPaths = {
    ".//article", ".//main", ".//*[@role='main']",
    ".//div[@id='__docusaurus']//div[contains(@class,'docItemContainer')]",
    ".//div[contains(@class,'markdown')]"};

// Markers of a page that its scripts build in the browser.
constexpr std::array<std::string_view, 5> kScriptAppMarks = {
    "<script type=\"module\"", "__next_data__", "window.__nuxt__", "id=\"root\"", "id=\"app\""};

std::size_t trimmed_chars(std::string_view text) {
  return utf8::count_chars(vt::text::trim_view(text, Space::unicode));
}

// The search resumes where the text closed up, so occurrences standing side by side are all
// removed.
void erase_all(std::string& text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
}

// The text without its leading white space, and then without `words` when it starts with them
// (in any letter case).
std::string_view drop_leading(std::string_view text, std::string_view words) {
  text = vt::text::trim_view(text, Space::unicode);
  if (vt::text::starts_with_ignoring_case(text, words)) text.remove_prefix(words.size());
  return text;
}

// Runs of spaces and tabs as one space, every line trimmed, empty lines dropped.
std::string tidy_lines(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  // With "<=" a text ending in a line break gets one last empty line, which is dropped like other
  // empty lines. For example, "a \t b\n\n c" becomes "a b\nc".
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    bool in_gap = false;
    for (char c : text.substr(from, end - from)) {
      if (c == ' ' || c == '\t') {
        in_gap = true;
        continue;
      }
      // A gap is written only once another character follows it, and not at the start of a line,
      // so leading and trailing gaps vanish.
      if (in_gap && !line.empty()) line += ' ';
      in_gap = false;
      line += c;
    }
    const std::string trimmed = vt::text::trim(line, Space::unicode);
    if (!trimmed.empty()) {
      if (!out.empty()) out += '\n';
      out += trimmed;
    }
    from = end + 1;
  }
  return vt::text::trim(out, Space::unicode);
}

std::string clean_text(std::string text) {
  // Invisible characters go first, because one standing before "skip to main content" would hide
  // that phrase from the prefix test.
  for (std::string_view invisible : {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xC2\xAD"})
    erase_all(text, invisible);
  // Each phrase is dropped at most once and in this order: "on this page" is also caught when it
  // follows the skip link, but not the other way round.
  std::string_view rest = drop_leading(text, "skip to main content");
  rest = drop_leading(rest, "on this page");
  return tidy_lines(vt::text::trim_view(rest, Space::unicode));
}

bool is_script_app(std::string_view html) {
  // The marks are written in lower case, so the HTML is lowered before the search.
  const std::string lower = vt::text::ascii_lower(html);
  for (std::string_view mark : kScriptAppMarks)
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

// libxml2's reading, else (no document, or no text) the patterns'.
TitleAndText read_page(std::string_view html) {
  if (std::optional<TitleAndText> read = extract_main_text(html); read && !read->text.empty())
    return *read;
  return extract_text_by_pattern(html);
}

// Keeps what the page already holds, so a failure for too little text still carries the title and
// the short text that were read.
PageText failed(PageText page, std::string error) {
  page.ok = false;
  page.error = std::move(error);
  return page;
}

}  // namespace

Json page_json(const PageText& page) {
  return Json{{"url", page.url},
              {"ok", page.ok},
              {"error", page.error ? Json(*page.error) : Json(nullptr)},
              {"title", page.title},
              {"text", page.text},
              {"rendered", page.rendered}};
}

std::optional<TitleAndText> extract_main_text(std::string_view html) {
  std::optional<html::HtmlTree> tree = html::HtmlTree::parse(html);
  if (!tree) return std::nullopt;
  TitleAndText out;
  // The title is taken before the elements are removed. The body is measured after that, so menus
  // and footers do not count in the share a candidate has to reach.
  out.title = vt::text::trim(tree->title(), Space::unicode);
  tree->remove_elements(kStripTags);
  std::string content = tree->body_text();
  const std::size_t body_chars = trimmed_chars(content);
  for (const char* xpath : kMainXPaths) {
    const std::optional<std::vector<std::string>> found = tree->texts_at(xpath);
    if (!found || found->empty()) continue;
    const std::string* longest = &found->front();
    std::size_t longest_chars = utf8::count_chars(*longest);
    for (const std::string& candidate : *found) {
      const std::size_t chars = utf8::count_chars(candidate);
      // The strict comparison keeps the first of equally long candidates.
      if (chars > longest_chars) {
        longest = &candidate;
        longest_chars = chars;
      }
    }
    const std::size_t chars = trimmed_chars(*longest);
    // A candidate needs 200 characters and 15% of the body's. With a body of 2000 characters it
    // needs 300; with one of 1000 the share is just 150, so the 200 decide. This keeps a short
    // teaser article from replacing the whole body.
    if (chars >= kMinContentChars &&
        (body_chars == 0 || static_cast<double>(chars) >= 0.15 * static_cast<double>(body_chars))) {
      content = *longest;
      break;
    }
  }
  out.text = clean_text(std::move(content));
  return out;
}

TitleAndText extract_text_by_pattern(std::string_view html) {
  // Case-insensitive; "." across lines.
  static const TextPattern kScripts(R"(<(script|style|noscript)\b[^>]*>.*?</\1\s*>)", true,
                                    true);
  static const TextPattern kTitle(R"(<title[^>]*>(.*?)</title\s*>)", true, true);
  static const TextPattern kTag(R"(<[^>]+>)", true, true);
  static const TextPattern kSpaces(R"([ \t]+)", true, true);
  static const TextPattern kBreaks(R"(\n{3,})", true, true);
  static const TextPattern kAnySpace(R"(\s+)", true, true);
  // Scripts go before the title is searched, so a title tag inside a script's string is not taken
  // for the page's own.
  const std::string stripped = kScripts.replace_all(html, "");
  TitleAndText out;
  if (const std::vector<std::string> titles = kTitle.captures(stripped); !titles.empty())
    out.title = vt::text::trim(kAnySpace.replace_all(titles.front(), " "), Space::unicode);
  // Tags become spaces so that words on either side of them do not run together. References are
  // decoded after that: "&lt;b&gt;" in the text ends up as a visible "<b>" instead of being
  // stripped as a tag.
  std::string text = html::decode_references(kTag.replace_all(stripped, " "));
  text = kBreaks.replace_all(kSpaces.replace_all(text, " "), "\n\n");
  out.text = vt::text::trim(text, Space::unicode);
  return out;
}

PageText scrape_page(const std::string& url, double timeout_s) {
  PageText page;
  page.url = url;
  const std::optional<CrawlPage> fetched = crawl_get(url, timeout_s);
  if (!fetched) return failed(std::move(page), kFetchFailed);
  if (fetched->status != 200)
    return failed(std::move(page), "HTTP " + std::to_string(fetched->status));
  // Compares the site asked for with the one that finally answered, so a redirect to a sign-in
  // page elsewhere is not read as the content. The check is skipped when no host can be taken from
  // the address asked for.
  if (const std::string asked = netloc_of(url);
      !asked.empty() && !same_site(asked, netloc_of(fetched->url)))
    return failed(std::move(page), kOffSite);
  // An answer without a content type is read as if it were HTML. Accepting "xml" lets
  // application/xhtml+xml through.
  if (fetched->has_content_type()) {
    const std::string type = fetched->content_type();
    const std::string lower = vt::text::ascii_lower(type);
    if (lower.find("html") == std::string::npos && lower.find("xml") == std::string::npos)
      return failed(std::move(page), "not an HTML page (" + type + ")");
  }

  const TitleAndText read = read_page(fetched->text);
  page.title = read.title;
  page.text = read.text;
  if (trimmed_chars(read.text) >= kMinContentChars) {
    page.ok = true;
    return page;
  }
  const bool script_app = is_script_app(fetched->text);
  if (script_app) {
    // Rendering is tried only for a page that is short as served and bears a script mark. Its text
    // must reach the same minimum, and the served title stays when the rendered page has none.
    if (const std::optional<std::string> rendered = render_html(url)) {
      const TitleAndText again = read_page(*rendered);
      if (trimmed_chars(again.text) >= kMinContentChars) {
        page.ok = true;
        page.title = again.title.empty() ? read.title : again.title;
        page.text = again.text;
        page.rendered = true;
        return page;
      }
    }
  }
  // A script-built page gets the JavaScript error both when rendering gave nothing and when the
  // rendered text was still too short.
  return failed(std::move(page), script_app ? kNeedsJavaScript : kNoReadable);
}

}  // namespace vt::track
