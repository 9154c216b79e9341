// Paper indexes: OpenAlex, Europe PMC and arXiv.
#include <algorithm>
#include <utility>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "formats/xml_tree.hpp"
#include "track/search_sources.hpp"
#include "track/service_request.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr double kPaperSeconds = 25;
constexpr double kArxivSeconds = 20;
constexpr const char* kAtom = "http://www.w3.org/2005/Atom";

// Searching resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Lets callers loop over a member without checking it first, since a value that is not an array
// reads as an empty one. The result is a reference: the empty array is static for that reason, and
// a real one is still owned by the JSON it came from, which must outlive the loop.
const Json& array_member(const Json& object, const char* key) {
  static const Json empty = Json::array();
  const Json& value = member(object, key);
  return value.is_array() ? value : empty;
}

// The first three authors that have a name, joined by ", ".
std::string openalex_authors(const Json& work) {
  std::string out;
  int taken = 0;
  for (const Json& authorship : array_member(work, "authorships")) {
    const std::string name = field_text(member(authorship, "author"), "display_name");
    // Skipped before the count, so a nameless author takes up no place: the names A, "", B, C, D
    // give "A, B, C".
    if (name.empty()) continue;
    out += (taken ? ", " : "") + name;
    if (++taken == 3) break;
  }
  return out;
}

// The first link that is both a PDF and under one of the two accepted codes decides; without one
// the item keeps an empty pdf.
std::string europepmc_pdf(const Json& result) {
  for (const Json& link : array_member(member(result, "fullTextUrlList"), "fullTextUrl")) {
    const std::string code = field_text(link, "availabilityCode");
    if (field_text(link, "documentStyle") == "pdf" && (code == "OA" || code == "F"))
      return field_text(link, "url");
  }
  return "";
}

// The namespace is compared as well as the name, so a child of the same name from an extension
// namespace in the feed is passed over.
std::string child_text(const xml::Element& element, std::string_view name) {
  for (const xml::Element* c : element.children_named(name))
    if (c->ns == kAtom) return c->text;
  return "";
}

}  // namespace

// The index maps each word to its positions, so it is turned round into (position, word) pairs and
// sorted. {"the": [0, 2], "cat": [1]} becomes (0, the), (1, cat), (2, the) and reads "the cat
// the". Entries that are not arrays and positions that are not integers are dropped, and gaps in
// the numbering leave no trace in the text.
std::string rebuild_abstract(const Json& inverted_index) {
  if (!inverted_index.is_object()) return "";
  std::vector<std::pair<long long, std::string>> placed;
  for (const auto& [word, positions] : inverted_index.items()) {
    if (!positions.is_array()) continue;
    for (const Json& p : positions)
      if (p.is_number_integer()) placed.emplace_back(p.get<long long>(), word);
  }
  // Texts compare byte-wise, which for UTF-8 is code-point order.
  std::sort(placed.begin(), placed.end());
  std::string out;
  for (const auto& [position, word] : placed) out += (out.empty() ? "" : " ") + word;
  return out;
}

Items openalex_items(const Json& answer) {
  Items items;
  for (const Json& work : array_member(answer, "results")) {
    ItemFields f;
    // The landing page is preferred, then the DOI, then the index's own id; a work with none of
    // them is still listed, with an empty url.
    f.url = field_text(member(work, "primary_location"), "landing_page_url");
    if (f.url.empty()) f.url = field_text(work, "doi");
    if (f.url.empty()) f.url = field_text(work, "id");
    f.title = utf8::first_chars(field_text(work, "title"), 200);
    f.kind = "paper";
    f.date = field_text(work, "publication_year");
    f.authors = openalex_authors(work);
    f.source = "OpenAlex";
    f.pdf = field_text(member(work, "best_oa_location"), "pdf_url");
    f.abstract = utf8::first_chars(rebuild_abstract(member(work, "abstract_inverted_index")), 6000);
    f.cites = whole_number(member(work, "cited_by_count"));
    // DOIs are case-insensitive, so lower case lets equal ones compare equal as plain strings.
    f.doi = vt::text::ascii_lower(field_text(work, "doi"));
    items.push_back(result_item(f));
  }
  return items;
}

Items europepmc_items(const Json& answer) {
  Items items;
  for (const Json& result : array_member(member(answer, "resultList"), "result")) {
    const std::string abstract = field_text(result, "abstractText");
    // This search does not ask for abstracts only, as the OpenAlex one does with its filter, so
    // records without one are dropped here.
    if (abstract.empty()) continue;
    std::string origin = field_text(result, "source");
    if (origin.empty()) origin = "MED";
    ItemFields f;
    // The page address needs both the record's source and its id: source "PMC" with id "123" gives
    // "/article/PMC/123" after the base.
    f.url = settings().bases.europepmc_pages + "/article/" + origin + "/" + field_text(result, "id");
    f.title = utf8::first_chars(strip_tags(field_text(result, "title")), 200);
    f.kind = "paper";
    f.date = field_text(result, "pubYear");
    f.authors = utf8::first_chars(field_text(result, "authorString"), 120);
    f.source = "Europe PMC (PubMed)";
    f.pdf = europepmc_pdf(result);
    // Tags are taken out before the cut, so the 6000 characters count text alone and the cut
    // cannot fall inside a tag.
    f.abstract = utf8::first_chars(strip_tags(abstract, " "), 6000);
    f.cites = whole_number(member(result, "citedByCount"));
    // The bare DOI gets the resolver's base address in front, and the whole is lower-cased. A
    // record without a DOI keeps an empty field, not the base on its own.
    if (const std::string doi = field_text(result, "doi"); !doi.empty())
      f.doi = vt::text::ascii_lower(settings().bases.doi + "/" + doi);
    items.push_back(result_item(f));
  }
  return items;
}

Items arxiv_items(std::string_view atom) {
  Items items;
  const std::optional<xml::Element> feed = xml::parse_xml(atom);
  if (!feed) return items;
  for (const xml::Element* entry : feed->children_named("entry")) {
    if (entry->ns != kAtom) continue;
    ItemFields f;
    f.url = replace_all(collapse_space(child_text(*entry, "id")), "http://", "https://");
    f.title = utf8::first_chars(collapse_space(child_text(*entry, "title")), 200);
    f.kind = "paper";
    // The first four characters of the timestamp are the year: "2021-01-03T10:00:00Z" gives
    // "2021", as coarse as the dates of the other two indexes.
    f.date = utf8::first_chars(collapse_space(child_text(*entry, "published")), 4);
    int taken = 0;
    for (const xml::Element* author : entry->children_named("author")) {
      if (author->ns != kAtom) continue;
      f.authors += (taken ? ", " : "") + collapse_space(child_text(*author, "name"));
      if (++taken == 3) break;
    }
    f.source = "arXiv";
    // Only the path segment differs between the two addresses: "/abs/2101.00001v1" becomes
    // "/pdf/2101.00001v1".
    f.pdf = replace_all(f.url, "/abs/", "/pdf/");
    f.abstract = utf8::first_chars(collapse_space(child_text(*entry, "summary")), 6000);
    items.push_back(result_item(f));
  }
  return items;
}

Items openalex(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.openalex, "/works",
                                      {{"search", topic},
                                       {"per_page", std::to_string(count)},
                                       {"filter", "has_abstract:true"},
                                       {"mailto", settings().mailto}});
  return service_items(url, kPaperSeconds, openalex_items);
}

Items europepmc(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.europepmc,
                                      "/europepmc/webservices/rest/search",
                                      {{"query", topic},
                                       {"format", "json"},
                                       {"resultType", "core"},
                                       {"pageSize", std::to_string(count)}});
  return service_items(url, kPaperSeconds, europepmc_items);
}

Items arxiv(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.arxiv, "/api/query",
                                      {{"search_query", "all:" + topic},
                                       {"max_results", std::to_string(count)}});
  // arXiv answers Atom XML, so the raw body is fetched here and mapped directly; service_items
  // would try to parse it as JSON.
  const std::optional<std::string> body = service_get(url, kArxivSeconds);
  return body ? arxiv_items(*body) : Items{};
}

}  // namespace vt::track
