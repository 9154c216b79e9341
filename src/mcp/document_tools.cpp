/*
 * Answers three tool calls: a ranked search over local, cloud and research documents, the text of
 * one document, and a question passed on to the answering engine. The search collects Hits from
 * the three sources by counting its words in names and texts, then lists the best with their ids.
 * Reading takes such an id and tries the local, cloud and research lookups in that order.
 * Arguments of the wrong kind are thrown as std::invalid_argument, while a document that is
 * unknown or has no text gives a tool result marked as an error.
 */
#include "mcp/document_tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ask/ask_answer.hpp"
#include "ask/ask_gather.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "documents/document_scan.hpp"
#include "formats/doc_text.hpp"
#include "formats/document_formats.hpp"
#include "mcp/cloud_documents.hpp"
#include "mcp/search_text.hpp"
#include "mcp/tool_table.hpp"
#include "research/research_index.hpp"

namespace vt::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextLimit = 200000;          // characters read of one document
constexpr std::uint64_t kCloudTextBytes = 5242880;  // cloud documents larger are found by name
constexpr int kDefaultLimit = 20;
constexpr int kMaxLimit = 50;
constexpr std::size_t kMaxAskIds = 10;
// Compared exactly with a document's format. The count must follow the entries: a larger one would
// add empty names, which match a document that has no format.
constexpr std::array<std::string_view, 11> kCloudText = {
    "md", "csv", "pdf", "tsv", "txt", "code", "docx", "html", "json", "xlsx", "ndjson"};

// A text argument: absent or null is "", any other kind is the caller's mistake.
std::string text_argument(const Json& arguments, const char* key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || found->is_null()) return "";
  if (!found->is_string()) throw std::invalid_argument(std::string(key) + " must be a text");
  return found->get<std::string>();
}

// `limit`: 20 when absent or 0, else a whole number held between 1 and 50.
int limit_argument(const Json& arguments) {
  const auto found = arguments.find("limit");
  if (found == arguments.end() || found->is_null()) return kDefaultLimit;
  // A float without a fraction counts as whole: 5.0 gives 5, while 2.5 throws. isfinite is asked
  // as well because the floor of an infinity equals itself.
  const bool whole = found->is_number_integer() ||
                     (found->is_number_float() && std::isfinite(found->get<double>()) &&
                      std::floor(found->get<double>()) == found->get<double>());
  if (!whole) throw std::invalid_argument("limit must be a whole number");
  const double value = found->get<double>();
  if (value == 0) return kDefaultLimit;
  // Clamped while still a double, so that a number beyond the range of int becomes 50 before the
  // cast: 80 gives 50 and -3 gives 1.
  return static_cast<int>(std::clamp(value, 1.0, static_cast<double>(kMaxLimit)));
}

// The counts of all terms are added up, so one word found often can outweigh several found once.
// The caller lowers the text, as the terms come from a lowered query.
std::size_t term_hits(const std::string& lowered, const std::vector<std::string>& terms) {
  std::size_t sum = 0;
  for (const auto& term : terms) sum += count_occurrences(lowered, term);
  return sum;
}

std::string place_folder(const std::string& folder) {
  return folder.empty() ? "(top level)" : folder;
}

// One document found in any of the three sources, made only for a score above 0. The sources fill
// it by position, so the order of the fields matters.
struct Hit {
  std::size_t score;
  std::string name;
  std::string id;
  std::string place;
};

// The text of a scanned document for searching, read only when the file opened lies inside a
// root (as reading it would require); "" otherwise.
std::string searchable_text(const std::string& walked, const std::string& format,
                            const server::DocumentPlaces& places) {
  // Held until the function returns, so that the file stays open while its text is read.
  const auto local = server::open_placed(walked, places);
  if (!local || !local->file) return "";
  return server::doc_text(local->path(), format, kTextLimit);
}

void add_local_hits(const std::vector<std::string>& terms, std::vector<Hit>& hits) {
  const auto scanned = server::scan();
  const server::DocumentPlaces places = server::document_places();
  for (const auto& doc : scanned->documents) {
    // An occurrence in the name weighs 5 and one in the text 1: a word found once in the name and
    // 7 times in the text scores 12. Documents whose format is not texty are scored by name alone.
    std::size_t score = 5 * term_hits(lower_case(doc.name), terms);
    if (server::ask::is_texty(doc.format)) {
      const auto path = scanned->paths.find(doc.document_id);
      if (path != scanned->paths.end())
        score += term_hits(lower_case(searchable_text(path->second, doc.format, places)), terms);
    }
    if (score > 0)
      hits.push_back({score, doc.name, doc.document_id,
                      "On this computer/" + place_folder(doc.folder_path)});
  }
}

bool searchable_cloud_text(const Json& doc) {
  const std::string format = json_io::text_member(doc, "format");
  const auto size = doc.find("size_bytes");
  // A size that is missing or no number counts as 0, so such a document passes the size test.
  const double bytes = size != doc.end() && size->is_number() ? size->get<double>() : 0;
  return std::find(kCloudText.begin(), kCloudText.end(), format) != kCloudText.end() &&
         bytes <= static_cast<double>(kCloudTextBytes);
}

void add_cloud_hits(const std::vector<std::string>& terms, std::vector<Hit>& hits) {
  for (const auto& doc : cloud_docs()) {
    if (!doc.is_object()) continue;
    const std::string name = json_io::text_member(doc, "name");
    std::size_t score = 5 * term_hits(lower_case(name), terms);
    // Each suitable document without a copy is downloaded here in turn, whatever its name scored,
    // so a first search can take long; later ones read the copies.
    if (searchable_cloud_text(doc)) {
      try {
        score += term_hits(
            lower_case(server::doc_text(cloud_file(doc), json_io::text_member(doc, "format"), kTextLimit)),
            terms);
      } catch (const std::exception&) {
        // A copy that cannot be had leaves the name's score alone.
      }
    }
    if (score > 0)
      hits.push_back({score, name, json_io::text_member(doc, "document_id"),
                      "Cloud/" + place_folder(json_io::text_member(doc, "folder_path"))});
  }
}

void add_research_hits(const std::vector<std::string>& terms, std::vector<Hit>& hits) {
  const Json index = server::research_index();
  const auto docs = index.find("docs");
  if (docs == index.end() || !docs->is_array()) return;
  for (const auto& doc : *docs) {
    if (!doc.is_object()) continue;
    const std::string name = json_io::text_member(doc, "name");
    // Research documents are found by name only, at weight 3: two occurrences give 6 here, against
    // 10 for a local or cloud name.
    const std::size_t score = 3 * term_hits(lower_case(name), terms);
    if (score > 0)
      hits.push_back({score, name, json_io::text_member(doc, "id"),
                      "Research library/" + json_io::text_member(doc, "folder")});
  }
}

// A document found for reading: where its bytes are and what to call it.
struct Found {
  // Empty when a scanned document was found but could not be opened; readable_text checks for that
  // before it uses the path.
  fs::path path;
  std::string name;
  std::string format;
  std::optional<server::LocalDocument> local;  // a scanned document, open while it is read
};

// Formats whose text comes out of a structure rather than the file's first bytes.
bool is_structured(const std::string& format) {
  return format == "pdf" || format == "xlsx" || format == "docx";
}

// The text of a document to be read, at most kTextLimit characters, and whether more was
// there. Extraction is asked for one character more than the limit, so a text that fits whole
// is never marked and a longer one always is. Plain files are read by bytes: when the first
// bytes hold too few characters to tell, they are read again with room for four bytes a
// character.
std::pair<std::string, bool> readable_text(const Found& found) {
  if (found.local && !found.local->file) return {"", false};
  auto extracted = server::read_doc_text(found.path, found.format, kTextLimit + 1);
  // Take 250,000 characters of two bytes each, 500,000 bytes in all. The first read of 200,001
  // bytes holds about 100,000 characters, which does not show whether the limit is passed. The
  // second has room for 800,004 bytes, gets them all, and the text is cut to 200,000 and marked.
  if (!is_structured(found.format) && utf8::count_chars(extracted.text) <= kTextLimit) {
    std::error_code ec;
    const auto size = fs::file_size(found.path, ec);
    // A file no larger than the first read was already read whole. When the size cannot be had,
    // the first result stands.
    if (!ec && size > kTextLimit + 1)
      extracted = server::read_doc_text(found.path, found.format, 4 * kTextLimit + 4);
  }
  bool cut = false;
  std::string text = utf8::first_chars(extracted.text, kTextLimit, &cut);
  return {std::move(text), cut};
}

}  // namespace

Json tool_search(const Json& arguments) {
  const std::string query =
      lower_case(text::trim(text_argument(arguments, "query"), text::Space::unicode));
  const int limit = limit_argument(arguments);
  std::vector<std::string> terms;
  // Words of one character are dropped, as they would occur in nearly every text: "a tax plan"
  // searches for "tax" and "plan". A query with no other words gets the same reply as an empty
  // one.
  for (auto& word : split_words(query))
    if (utf8::count_chars(word) > 1) terms.push_back(std::move(word));
  if (terms.empty()) return tool_result("Give a query to search for.", true);

  std::vector<Hit> hits;
  add_local_hits(terms, hits);
  add_cloud_hits(terms, hits);
  add_research_hits(terms, hits);
  // The sort is stable, so equal scores stay in the order in which they were added: local, then
  // cloud, then research.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.empty()) return tool_result("No files match \"" + query + "\".");

  // The reply states how many are listed, not how many matched: 73 hits with a limit of 20 read
  // "Found 20 file(s)".
  const std::size_t shown = std::min(hits.size(), static_cast<std::size_t>(limit));
  std::string text = "Found " + std::to_string(shown) + " file(s):";
  for (std::size_t i = 0; i < shown; ++i)
    text += "\n" + hits[i].name + "  (document_id: " + hits[i].id + ", where: " + hits[i].place +
            ")";
  return tool_result(text);
}

Json tool_read(const Json& arguments) {
  const std::string id = text::trim(text_argument(arguments, "document_id"), text::Space::unicode);
  std::optional<Found> found;
  // An id with this prefix is looked up among the scanned documents alone; when it is not found
  // there, the call ends without trying the cloud or the research library.
  if (id.rfind("loc_", 0) == 0) {
    auto local = server::open_local(id);
    if (!local) return tool_result("No such file (it may have moved). Search again.", true);
    const std::string name = local->real.filename().string();
    // A file that could not be opened is found, and has no readable text.
    fs::path path = local->file ? local->path() : fs::path();
    // The path and the name are taken out before `local` is moved in; from then on `found` keeps
    // the file open until its text has been read.
    found = Found{std::move(path), name, server::document_format(name), std::move(local)};
  }
  // An empty id would match a list entry that has none, so the cloud list is passed over for it.
  if (!found && !id.empty()) {
    for (const auto& doc : cloud_docs()) {
      if (!doc.is_object() || json_io::text_member(doc, "document_id") != id) continue;
      try {
        const std::string name = json_io::text_member(doc, "name");
        found = Found{cloud_file(doc), name.empty() ? id : name, json_io::text_member(doc, "format"), {}};
      } catch (const std::exception& e) {
        // The id was in the list, so a failed download ends the call instead of going on to the
        // research library.
        return tool_result(std::string("Couldn't download that cloud file: ") + e.what(), true);
      }
      break;
    }
  }
  if (!found) {
    std::optional<server::ResearchFile> research;
    try {
      // The two ways to fail get different replies: an exception is told as a failed download, no
      // value as an unknown id.
      research = server::research_file(id);
    } catch (const std::exception& e) {
      return tool_result(std::string("Couldn't download that research file: ") + e.what(), true);
    }
    if (!research) return tool_result("No such document_id.", true);
    const std::string name = json_io::text_member(research->entry, "name");
    found = Found{research->path, name.empty() ? id : name, json_io::text_member(research->entry, "format"),
                  {}};
  }

  auto [text, cut] = readable_text(*found);
  if (text::is_blank(text, text::Space::unicode))
    return tool_result(found->name + " has no readable text (format: " +
                           (found->format.empty() ? "unknown" : found->format) + ").",
                       true);
  std::string answer = "# " + found->name + "\n\n" + text;
  // The number is written out in the text, so it has to be changed together with kTextLimit.
  if (cut) answer += "\n\n[truncated at 200,000 characters]";
  return tool_result(answer);
}

Json tool_ask(const Json& arguments) {
  const std::string question = text_argument(arguments, "question");
  std::vector<std::string> ids;
  if (const auto given = arguments.find("document_ids");
      given != arguments.end() && !given->is_null()) {
    if (!given->is_array()) throw std::invalid_argument("document_ids must be a list");
    // Entries that are no text are skipped without using up a place, and ids beyond the tenth are
    // left out without an error: of 12 texts the first 10 are passed on.
    for (const auto& id : *given)
      if (id.is_string() && ids.size() < kMaxAskIds) ids.push_back(id.get<std::string>());
  }
  const Json record = server::ask::answer_question(question, ids);

  // A non-null error marks a failed record. The reply is then the first of message, answer and a
  // fixed sentence that is not empty.
  if (const auto error = record.find("error"); error != record.end() && !error->is_null()) {
    std::string text = json_io::text_member(record, "message");
    if (text.empty()) text = json_io::text_member(record, "answer");
    if (text.empty()) text = "Couldn't answer.";
    return tool_result(text, true);
  }
  std::string text = json_io::text_member(record, "answer");
  std::vector<std::string> sources;
  if (const auto list = record.find("sources"); list != record.end() && list->is_array())
    for (const auto& s : *list)
      if (s.is_string()) sources.push_back(s.get<std::string>());
  if (!sources.empty()) {
    text += "\n\nSources: ";
    for (std::size_t i = 0; i < sources.size(); ++i) text += (i ? ", " : "") + sources[i];
  }
  std::string provider = json_io::text_member(record, "provider");
  // The engine's provider replaces the record's own even when it is empty, and then no label is
  // shown.
  if (const auto engine = record.find("engine"); engine != record.end() && engine->is_object())
    provider = json_io::text_member(*engine, "provider");
  // Any provider but these three gives a null label, and the answer goes out without the closing
  // line.
  const char* label = provider == "veltrada" ? "Veltrada's Claude"
                      : provider == "claude" ? "the user's Claude key"
                      : provider == "ollama" ? "Ollama on this computer"
                                             : nullptr;
  if (label) text += std::string("\n(Answered with ") + label + ".)";
  return tool_result(text);
}

}  // namespace vt::mcp
