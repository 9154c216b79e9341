/*
 * Finds a site's pages through its sitemaps. discover_via_sitemap lines up the candidate documents
 * and hands each to parse_sitemap, which fetches it, unpacks it if it is gzip, and either descends
 * into the sitemaps of an index or keeps the page addresses of the site. One set of visited
 * documents and one output list are shared by the whole walk, so the limits on documents and pages
 * hold across all candidates and nesting levels, not for each.
 */
#include "track/sitemap_reading.hpp"

#include <zlib.h>

#include "common/text.hpp"
#include "common/web_address.hpp"
#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "common/text_pattern.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kMostSitemapDocuments = 50;  // a 51st is still read, as the rule says
constexpr std::size_t kMostUnpackedBytes = 64u << 20;

// Gzip data unpacked; nothing when it is broken or unpacks to more than the cap.
std::optional<std::string> gunzip(std::string_view data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    // Cut-off data ends here: with no input left inflate reports Z_BUF_ERROR, and the check after
    // the loop then discards the partial text.
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - z.avail_out);
    if (out.size() > kMostUnpackedBytes) break;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

void collect_locs(const xml::Element& element, std::vector<std::string>& out) {
  if (name_ends_in(element, "loc")) {
    std::string text = vt::text::trim(element.text);
    if (!text.empty()) out.push_back(std::move(text));
  }
  // Goes through every level, so the addresses come out in document order however deeply they are
  // nested.
  for (const xml::Element& child : element.children) collect_locs(child, out);
}

}  // namespace

std::string site_root(std::string_view url) {
  const std::optional<http::WebAddress> parsed = http::WebAddress::parse(url);
  return parsed ? parsed->site_key() : "";
}

std::vector<std::string> sitemap_urls_from_robots(std::string_view base) {
  static const TextPattern kSitemapLine(R"((?m)^[ \t]*sitemap:[ \t]*(\S+))", true, true);
  std::vector<std::string> found;
  const std::string root = site_root(base);
  if (root.empty()) return found;
  const std::optional<CrawlPage> robots = crawl_get(root + "/robots.txt", 10);
  if (!robots || robots->status != 200) return found;
  return kSitemapLine.captures(robots->text);
}

std::optional<xml::Element> parse_fetched_xml(std::string_view body) {
  // Gzip is recognised by its two leading bytes, not by the address or a header. The casts are
  // needed because a plain char may be signed, and 0x8b would then compare as a negative number.
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
      static_cast<unsigned char>(body[1]) == 0x8b) {
    const std::optional<std::string> unpacked = gunzip(body);
    if (!unpacked) return std::nullopt;
    return xml::parse_xml(*unpacked);
  }
  return xml::parse_xml(body);
}

// Only the element's name is lower-cased, so `ending` must be given in lower case. The size test
// keeps the subtraction from wrapping on shorter names.
bool name_ends_in(const xml::Element& element, std::string_view ending) {
  const std::string lower = vt::text::ascii_lower(element.name);
  return lower.size() >= ending.size() &&
         lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0;
}

void parse_sitemap(const std::string& url, std::string_view host, std::set<std::string>& seen_maps,
                   std::vector<std::string>& out, std::size_t cap) {
  if (out.size() >= cap || seen_maps.count(url) || seen_maps.size() > kMostSitemapDocuments) return;
  // Recorded before the fetch, so a document that fails is not tried again and indexes that name
  // each other cannot recurse without end.
  seen_maps.insert(url);
  const std::optional<CrawlPage> fetched = crawl_get(url, 15);
  if (!fetched || fetched->status != 200 || fetched->body.empty()) return;
  const std::optional<xml::Element> root = parse_fetched_xml(fetched->body);
  if (!root) return;
  std::vector<std::string> locs;
  collect_locs(*root, locs);
  // In an index the addresses are further sitemaps, read depth first; under any other root element
  // they are taken as pages.
  if (name_ends_in(*root, "sitemapindex")) {
    for (const std::string& child : locs) {
      if (out.size() >= cap) break;
      parse_sitemap(child, host, seen_maps, out, cap);
    }
    return;
  }
  for (const std::string& loc : locs) {
    if (out.size() >= cap) break;
    // The canonical form is what is tested and stored, so spellings that it makes equal can later
    // be recognised as repeats.
    std::string page = canonical(loc);
    if (is_page_url(page, host)) out.push_back(std::move(page));
  }
}

// Lists a sitemap for each level of the entered path, deepest first: "/docs/guide/" gives
// "/docs/guide/sitemap.xml", then "/docs/sitemap.xml". The root's own is left to
// discover_via_sitemap. The path must start with "/", since erase throws when rfind finds no
// slash.
std::vector<std::string> ancestor_sitemaps(std::string_view base, std::string_view entered_path) {
  std::vector<std::string> maps;
  const std::string root = site_root(base);
  std::string path(entered_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path != "/") {
    maps.push_back(root + path + "/sitemap.xml");
    path.erase(path.rfind('/'));
  }
  return maps;
}

std::vector<std::string> discover_via_sitemap(std::string_view base, std::string_view host,
                                              std::size_t cap,
                                              const std::vector<std::string>& extra) {
  // The order decides which pages survive the cap: the caller's sitemaps first, then those
  // robots.txt names, then the customary places. Once the cap is reached, the remaining calls
  // return at once.
  std::vector<std::string> candidates = extra;
  for (std::string& line : sitemap_urls_from_robots(base)) candidates.push_back(std::move(line));
  const std::string root = site_root(base);
  for (const char* place : {"/sitemap.xml", "/sitemap_index.xml", "/sitemap-index.xml"})
    candidates.push_back(root + place);
  std::set<std::string> seen_maps;
  std::vector<std::string> found;
  for (const std::string& map : candidates) parse_sitemap(map, host, seen_maps, found, cap);
  // Repeats are removed only after the walk, so they count towards the cap and the answer may hold
  // fewer pages than it allows.
  std::set<std::string> listed;
  std::vector<std::string> unique;
  for (std::string& page : found)
    if (listed.insert(page).second) unique.push_back(std::move(page));
  return unique;
}

}  // namespace vt::track
