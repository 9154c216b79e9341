#pragma once
// A web page's readable title and text, as a preview shows and saves them: one guarded fetch,
// checks that it is an HTML page of the same site, the main content read with libxml2 (a
// pattern-based strip when that fails) and, for a script-rendered page with almost no text as
// served, a headless render under the same fetch rules.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::track {

// The least number of characters of trimmed text for a page to count as readable (and for a
// main-content candidate).
inline constexpr std::size_t kMinContentChars = 200;

inline constexpr const char* kFetchFailed = "fetch failed";
inline constexpr const char* kOffSite = "redirected off-site (sign-in?)";
inline constexpr const char* kNoReadable = "no readable content on the page";
inline constexpr const char* kNeedsJavaScript =
    "needs JavaScript \xE2\x80\x94 this page renders its content in the browser and we couldn't "
    "render it. Paste the text or upload the page as a file instead.";

struct PageText {
  std::string url;                   // as asked
  bool ok = false;
  std::optional<std::string> error;  // none when ok
  std::string title;
  std::string text;
  bool rendered = false;             // the text came from a headless render
};

// {url, ok, error (null when ok), title, text, rendered}.
Json page_json(const PageText& page);

// Fetches and reads one page. Never throws: every failure is a result with `ok` false and one
// of the errors above ("HTTP <status>", "not an HTML page (<type>)" besides).
PageText scrape_page(const std::string& url, double timeout_s = 20);

struct TitleAndText {
  std::string title;
  std::string text;
};

// The title and the main content's text by libxml2: page furniture (scripts, styles,
// navigation, headers, footers, forms...) removed, the longest article/main-like element when
// it holds enough of the page's text, else the whole body. Nothing when the HTML gives no
// document.
std::optional<TitleAndText> extract_main_text(std::string_view html);
// The title and text by patterns alone: scripts and styles dropped, tags turned into spaces,
// character references decoded in the text (not in the title).
TitleAndText extract_text_by_pattern(std::string_view html);

}  // namespace vt::track
