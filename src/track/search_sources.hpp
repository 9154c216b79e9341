#pragma once
// The public search services of a topic search. Each service function asks its service for
// `count` results and answers them as result items, or an empty list on any failure (network,
// time-out, an answer other than 200, a body that is not the expected JSON or XML). The
// `_items` functions are the mappings of one answer, without the request.
//
// A result item is a JSON object with, in this order: url, title, kind ("paper", "article",
// "dataset" or "repo"), date, authors, source, pdf, abstract, cites, doi; data sets add files
// and license, code adds license and open_license, and repo (GitHub) or space (Spaces).
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.hpp"
#include "common/json.hpp"
#include "track/service_request.hpp"

namespace vt::track {

Items openalex(const std::string& topic, int count = 25);
Items europepmc(const std::string& topic, int count = 15);
Items arxiv(const std::string& topic, int count = 10);
Items hn(const std::string& topic, int count = 20);
Items lemmy(const std::string& topic, int count = 15);
Items zenodo(const std::string& topic, int count = 15);
Items dataverse(const std::string& topic, int count = 15);
Items hfdata(const std::string& topic, int count = 12);
Items github(const std::string& topic, int count = 25);
Items hfspaces(const std::string& topic, int count = 10);

Items openalex_items(const Json& answer);
Items europepmc_items(const Json& answer);
Items arxiv_items(std::string_view atom);
Items hn_items(const Json& answer);
Items lemmy_items(const Json& answer);
Items zenodo_items(const Json& answer);
Items dataverse_items(const Json& answer);
Items hfdata_items(const Json& answer);
Items github_items(const Json& answer);
Items hfspaces_items(const Json& answer);

// The text rebuilt from an OpenAlex abstract_inverted_index: every word at each of its
// positions, in position order (words sharing one ordered by code point), joined by spaces.
std::string rebuild_abstract(const Json& inverted_index);

// The README of a code result (`repo` or `space`), at most 150000 characters, or "".
std::string readme(const Json& item);

// The headers of GitHub requests: User-Agent, Accept, and the token's Authorization only when
// one is known and the GitHub base address is https.
http::Headers gh_headers();

}  // namespace vt::track
