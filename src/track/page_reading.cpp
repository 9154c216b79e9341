#include "track/item_fetch.hpp"

namespace vt::track {

// Until the page text extraction is part of the program, no page can be read.
PageRead read_web_page(const std::string&) { return {false, "fetch failed", "", ""}; }

}  // namespace vt::track
