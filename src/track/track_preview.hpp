#pragma once
// The preview: the items the user ticked (from a site discovery or a topic search) fetched into
// the private stage, kept there in a preview stage file for the save step, and answered as a
// readable preview of each.
#include <string_view>

#include "common/json.hpp"
#include "track/item_fetch.hpp"
#include "track/topic_search.hpp"

namespace vt::track {

// The preview view: reads {items: [{url, title, kind, date}], search, url or query} and answers
// 200 {ok, stage, items, report_tokens}, 400 when no item has an address, 429 over 12 previews
// an hour. Throws when the stage cannot be written (the caller answers 500).
ViewAnswer track_preview(const Json& body, const PageReader& read_page = read_web_page);

// Counts one preview of the account (12 in any hour, file "rate.json" of its stage folder).
bool preview_rate_ok(std::string_view account);

// One item as it is staged, by the search result with its address when one is known (`known`
// null otherwise). Never throws.
Json stage_item(const Json& requested, const Json& known, const std::filesystem::path& folder,
                const PageReader& read_page);

// The preview of one staged item: {url, title, kind, date, ok, error, words, bytes, snippet}.
Json preview_of(const Json& staged);

}  // namespace vt::track
