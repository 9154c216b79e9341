#pragma once
// Page addresses from a site's sitemaps: those its robots.txt names and the usual places,
// sitemap indexes followed into their children (gzipped or not), at most 51 documents and a
// cap of addresses per discovery.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xml_tree.hpp"

namespace vt::track {

inline constexpr std::size_t kSitemapAddressCap = 5000;

// The Sitemap lines of the site's robots.txt, in file order, duplicates kept.
std::vector<std::string> sitemap_urls_from_robots(std::string_view base);

// The XML root of a fetched sitemap or feed body: gzip data is unpacked first (up to 64 MiB).
// Nothing when it does not parse, or carries a document type declaration (no entity of one is
// ever expanded).
std::optional<xml::Element> parse_fetched_xml(std::string_view body);

// True when the lower-cased element name ends in `ending` (names are local, without prefix).
bool name_ends_in(const xml::Element& element, std::string_view ending);

// Reads one sitemap (and, for an index, its children) into `out`, canonical page addresses of
// `host`, until `out` holds `cap` (duplicates counting).
void parse_sitemap(const std::string& url, std::string_view host, std::set<std::string>& seen_maps,
                   std::vector<std::string>& out, std::size_t cap);

// "<ancestor>/sitemap.xml" for each ancestor of the entered path, deepest first.
std::vector<std::string> ancestor_sitemaps(std::string_view base, std::string_view entered_path);

// The pages of `extra`, the robots.txt sitemaps and the usual sitemap places, first listing
// kept.
std::vector<std::string> discover_via_sitemap(std::string_view base, std::string_view host,
                                              std::size_t cap,
                                              const std::vector<std::string>& extra = {});

// Scheme, "://" and network location of an address as written (the parser's), or "".
std::string site_root(std::string_view url);

}  // namespace vt::track
