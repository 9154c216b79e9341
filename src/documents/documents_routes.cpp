/*
 * Answers GETs below the base path by comparing what follows it: fixed names first, then a
 * document id with an action. An action has two steps. The id is resolved to a Document, which is
 * either a scanned file held open while it is served or a research copy on disk; that Document is
 * then sent raw, previewed or exported as sheet data. A handler that has written to the Responder
 * itself returns nullopt, the others return an Answer. No state is kept here between requests.
 */
#include "documents/documents_routes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/log.hpp"
#include "common/url.hpp"
#include "documents/document_listing.hpp"
#include "documents/document_preview.hpp"
#include "documents/document_scan.hpp"
#include "formats/csv_text.hpp"
#include "formats/document_formats.hpp"
#include "formats/xlsx_reader.hpp"
#include "http/response.hpp"
#include "research/research_index.hpp"

namespace vt::server::documents_routes {
namespace {

constexpr std::string_view kBase = "/qvl/warehouse";

Answer not_found() { return Answer::of(404, Json{{"error", "not_found"}}); }

Result get_documents(Responder& out) {
  const auto body = encode_listing(scan());
  send_bytes(out, 200, *body, "application/json");
  return std::nullopt;
}

Result get_folders() {
  const auto result = scan();
  return Answer::of(200, Json{{"folders", result->folders},
                              {"curated", Json::array()},
                              {"github", Json::array()}});
}

// The query value `tab` as a whole number; 0 when missing or not a number.
long tab_of(const std::string& query) {
  const std::string text = url::query_value(query, "tab").value_or("");
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // One leading sign is allowed. "-2" passes, while "-" alone has no digits and gives 0, as do
  // "1.5" and "2 3".
  std::size_t digits_from = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (t.size() == digits_from ||
      !std::all_of(t.begin() + digits_from, t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  // strtol reports overflow only through errno and does not clear it on success, so an old value
  // has to be wiped first.
  errno = 0;
  const long value = std::strtol(std::string(t).c_str(), nullptr, 10);
  // Overflow keeps its direction: a number too large becomes 1073741824 and one too small becomes
  // -1, which download clamps to the last and the first tab.
  return errno == ERANGE ? (t[0] == '-' ? -1 : 1L << 30) : value;
}

// When local is set, research_path is empty and file() names the file that local holds open, so
// the Document has to stay alive while that path is in use.
struct Document {
  std::string name;
  std::string format;
  std::optional<LocalDocument> local;  // a scanned document, open while it is served
  fs::path research_path;              // a research document's copy

  // What readers open. Throws when a scanned document could not be opened.
  fs::path file() const { return local ? local->path() : research_path; }
};

// The document of an id, or the answer that refuses it.
std::variant<Document, Answer> resolve(const std::string& id) {
  // The prefix alone picks the branch: a loc_ id that cannot be resolved is a 404 and is not tried
  // as a research id.
  if (id.rfind("loc_", 0) == 0) {
    auto local = open_local(id);
    if (!local) return not_found();
    // The name is that of the real file, so a link a.csv leading to b.xlsx is served as b.xlsx,
    // and its format is taken from that name too.
    const std::string name = local->real.filename().string();
    return Document{name, document_format(name), std::move(local), {}};
  }
  std::optional<ResearchFile> file;
  // A throw becomes 502 and an empty result 404, which lets the page tell a failed download from
  // an unknown id.
  try {
    file = research_file(id);
  } catch (const std::exception& e) {
    log::line("research", "download failed " + id + " " + e.what());
    return Answer::of(502, Json{{"error", "download_failed"}});
  }
  if (!file) return not_found();
  const Json& entry = file->entry;
  // Either field may be missing or not a string. The format then stays empty, and the name falls
  // back to the id.
  std::string format, name;
  if (auto f = entry.find("format"); f != entry.end() && f->is_string()) format = *f;
  if (auto n = entry.find("name"); n != entry.end() && n->is_string()) name = *n;
  if (name.empty()) name = id;
  return Document{name, format, std::nullopt, file->path};
}

// The first row gives the keys and each later row one object. Cells pair with headers by position
// up to the shorter of the two: under the header [a, b], the row [1] gives {a: "1"} and [1, 2, 3]
// gives {a: "1", b: "2"}. When two headers are equal, the later column wins. A sheet with only a
// header gives an empty list.
Json sheet_as_objects(const std::vector<std::vector<std::string>>& rows) {
  Json out = Json::array();
  if (rows.empty()) return out;
  const auto& header = rows.front();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    Json object = Json::object();
    const auto& row = rows[r];
    for (std::size_t c = 0; c < header.size() && c < row.size(); ++c) object[header[c]] = row[c];
    out.push_back(std::move(object));
  }
  return out;
}

Result download(const Document& doc, const Request& request, Responder& out) {
  if (doc.format != "xlsx") return not_found();
  const auto format = url::query_value(request.query, "format");
  // Without a format in the query the workbook itself is sent. "json" gives objects, and any other
  // value gives CSV.
  if (!format) {
    send_file(out, doc.file(), doc.name, false);
    return std::nullopt;
  }
  const std::vector<xlsx::Tab> tabs = xlsx::xlsx_tabs(doc.file());
  std::vector<std::vector<std::string>> rows;
  if (!tabs.empty()) {
    // With 3 tabs, tab=7 reads index 2 and tab=-1 reads index 0. A workbook without tabs must skip
    // this, since clamp needs its lower bound not to exceed the upper; its rows stay empty.
    const long last = static_cast<long>(tabs.size()) - 1;
    rows = tabs[static_cast<std::size_t>(std::clamp(tab_of(request.query), 0L, last))].rows;
  }
  if (*format == "json") return Answer::of(200, sheet_as_objects(rows));
  std::string csv;
  for (const auto& row : rows) csv += csv_line(row);
  return Answer::raw(200, std::move(csv), "text/csv");
}

Result document_action(const std::string& id, const std::string& action, Request& request,
                       Responder& out) {
  // Unknown actions are turned away before resolve, which may walk the folders or download a file.
  if (action != "raw" && action != "preview" && action != "download") return not_found();
  auto resolved = resolve(id);
  if (auto* refusal = std::get_if<Answer>(&resolved)) return std::move(*refusal);
  const Document& doc = std::get<Document>(resolved);
  if (action == "raw") {
    // A name without a dot gets its format as extension: "report" becomes report.pdf for the
    // format pdf and report.bin for none. A dot anywhere counts, so "v1.2 notes" stays as it is.
    std::string served_as = doc.name;
    if (served_as.find('.') == std::string::npos)
      served_as += "." + (doc.format.empty() ? std::string("bin") : doc.format);
    send_file(out, doc.file(), served_as, true);
    return std::nullopt;
  }
  if (action == "preview") {
    // doc.file() is called inside the try, so a document that could not be opened also ends as
    // this 200 answer with an error body. The other two actions let that exception pass to their
    // caller.
    try {
      return Answer::of(200, preview(doc.file(), doc.format, id, doc.name, tab_of(request.query)));
    } catch (const std::exception& e) {
      log::line("preview", "failed " + doc.name + " " + e.what());
      return Answer::of(200, Json{{"error", "preview_failed"},
                                  {"message", "This file couldn't be read."}});
    }
  }
  return download(doc, request, out);
}

// Outer slashes are dropped but inner empty parts stay: "/documents//raw" gives documents, an
// empty id, and raw. Empty text gives one empty part.
std::vector<std::string> split_path(std::string_view rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

Result get_warehouse(Request& request, Responder& out) {
  // The path has to begin with kBase; substr throws when it is shorter.
  const std::string rest = request.path.substr(kBase.size());
  // The launcher's start probe: answered at once, touching neither the disk nor the network.
  if (rest == "/plan") return Answer::of(200, Json{{"plan", nullptr}});
  if (rest == "/indexing") return Answer::of(200, Json{{"ok", true}, {"docs", Json::array()}});
  if (rest == "/documents") return get_documents(out);
  if (rest == "/folders") return get_folders();
  if (rest.rfind("/documents/", 0) == 0) {
    // Splitting comes before decoding, so an id written a%2Fb stays one part. Parts after the
    // action are ignored.
    const auto parts = split_path(rest);
    // Ids are opaque: one that the page had to percent-encode is decoded like any other.
    if (parts.size() >= 3) return document_action(url::percent_decode(parts[1]), parts[2],
                                                  request, out);
  }
  // An unmatched path, or a document id without an action, gets an empty object with status 200.
  return Answer::of(200, Json::object());
}

}  // namespace vt::server::documents_routes
