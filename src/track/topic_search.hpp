#pragma once
// Topic search: a plain-language topic asked of several public services at once, their answers
// merged into one list, kept whole in a search stage file and answered without the abstracts.
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "track/search_sources.hpp"
#include "track/view_answer.hpp"

namespace vt::track {

// The search view: reads {query, mode} and answers the search answer, 400 for a topic under two
// characters, 429 over 30 searches an hour, 200 {"ok": false, ...} when nothing was found.
// Throws when the stage file cannot be written (the caller answers 500).
ViewAnswer track_search(const Json& body);

// The topic as searched: white-space runs as one space, trimmed, cut to 200 characters.
std::string normalise_topic(std::string_view query);

// The key that tells results apart: the DOI, else the title lower-cased with only a-z and 0-9
// kept (cut to 80), else, when that leaves nothing, the address.
std::string merge_key(const Json& item);

// The services' lists merged by position (each service's first result, then each one's
// second, ...; services in the given order), keeping the first item of each key and only
// items with an address and a title.
Items merge_results(const std::vector<Items>& lists);

// For the code mode: GitHub results first, each group by `cites`, highest first; stable.
void sort_code_results(Items& items);

}  // namespace vt::track
