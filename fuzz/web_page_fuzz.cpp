// Reading fetched web content: page text by libxml2 and by patterns, character references,
// links and announced feeds, charsets, sitemap and feed XML (gzip included) and feed dates. The
// first byte picks the reader; the rest is the fetched body.
#include <cstdint>
#include <string>

#include "formats/html_tree.hpp"
#include "formats/text_decoding.hpp"
#include "track/crawl_address.hpp"
#include "track/crawl_fetch.hpp"
#include "track/feed_dates.hpp"
#include "track/news_discovery.hpp"
#include "track/page_text.hpp"
#include "track/sitemap_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      (void)vt::track::extract_main_text(body);
      break;
    case 1:
      (void)vt::track::extract_text_by_pattern(body);
      (void)vt::html::decode_references(body);
      break;
    case 2:
      (void)vt::track::extract_links(body, "https://site.example/dir/page", "site.example");
      (void)vt::track::advertised_feeds("https://site.example/blog/", body);
      break;
    case 3:
      for (const char* charset : {"utf-8", "iso-8859-1", "shift_jis", "utf-16"})
        (void)vt::server::decode_charset(body, charset);
      (void)vt::track::page_charset(body, body);
      break;
    case 4:
      (void)vt::track::parse_fetched_xml(body);
      break;
    default:
      (void)vt::track::parse_date(body);
      (void)vt::track::rfc2822_day(body);
      (void)vt::track::canonical(body);
      break;
  }
  return 0;
}
