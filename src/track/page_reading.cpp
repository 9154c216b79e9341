/*
 * Narrows a scraped page to a PageRead, dropping the address and the rendered flag.
 */
#include "track/item_fetch.hpp"
#include "track/page_text.hpp"

namespace vt::track {

PageRead read_web_page(const std::string& url) {
  const PageText page = scrape_page(url);
  return {page.ok, page.error.value_or(""), page.title, page.text};
}

}  // namespace vt::track
