#pragma once
// Site discovery: what could be collected from one site, its newest articles, the PDF documents
// its first pages link to and its pages, each an item the user can tick for a preview.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "track/view_answer.hpp"

namespace vt::track {

inline constexpr const char* kNothingCollectable =
    "Nothing collectable was found there. Try the site's blog, news or docs address.";

// Reads the request body {url} and answers 200 {ok: true, base, host, items, counts {article,
// pdf, page}}, 200 {ok: false, error} when nothing was found, or 400 {ok: false, error: the
// fetch rules' reason} for an address that may not be fetched. Items are {url, title, kind
// ("article", "pdf" or "page"), date}. Never throws.
ViewAnswer track_discover(const Json& body);

// The PDF documents (items of kind "pdf") that `base` and the first 12 of `pages` link to on the
// base's site, in the order met; scanning stops after the page that reaches 60.
std::vector<Json> pdf_links(const std::string& base, const std::vector<std::string>& pages);

}  // namespace vt::track
