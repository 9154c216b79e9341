#include "ask/ask_gather.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "documents/document_scan.hpp"
#include "formats/doc_text.hpp"
#include "formats/document_formats.hpp"
#include "research/research_index.hpp"
#include "workspace/environment.hpp"

namespace vt::server::ask {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 9> kTexty = {"md",   "csv",  "pdf",  "tsv",   "txt",
                                                    "code", "html", "json", "ndjson"};

struct Candidate {
  std::string name;
  std::string id;
  std::optional<fs::path> path;
  std::string format;
};

Candidate research_candidate(const std::string& id, const fs::path& path, const Json& entry) {
  std::string name = json_io::text_member(entry, "name");
  return {name.empty() ? id : name, id, path, json_io::text_member(entry, "format")};
}

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<Candidate> attached_candidates(const std::vector<std::string>& ids) {
  std::vector<Candidate> out;
  for (const auto& id : ids) {
    if (id.rfind("loc_", 0) == 0) {
      // Only named here; the file is opened, and checked again, when it is read.
      auto path = local_path(id);
      if (!path) continue;
      const std::string name = path->filename().string();
      out.push_back({name, id, std::nullopt, document_format(name)});
      continue;
    }
    try {
      if (auto file = research_file(id))
        out.push_back(research_candidate(id, file->path, file->entry));
    } catch (const std::exception& e) {
      log::line("ask", "research document skipped " + id + " " + e.what());
    }
  }
  return out;
}

// Research documents that were opened before (and so are on this computer), in the copies
// folder's listing order: answering without chosen documents never downloads.
void add_research_copies(std::vector<Candidate>& out) {
  const fs::path folder = env().cache;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  std::map<std::string, const Json*> known;
  const Json index = research_index();
  if (auto docs = index.find("docs"); docs != index.end() && docs->is_array())
    for (const auto& entry : *docs)
      if (entry.is_object() && !json_io::text_member(entry, "id").empty())
        known.emplace(json_io::text_member(entry, "id"), &entry);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (ends_with(name, ".part")) continue;
    auto found = known.find(name);
    if (found == known.end()) continue;
    out.push_back(research_candidate(name, it->path(), *found->second));
  }
}

std::vector<Candidate> automatic_candidates() {
  std::vector<Candidate> out;
  const auto result = scan();
  for (const auto& doc : result->documents)
    if (is_texty(doc.format)) out.push_back({doc.name, doc.document_id, std::nullopt, doc.format});
  add_research_copies(out);
  return out;
}

// A scanned document that could not be opened counts as one that could not be read.
DocText read_local_text(const LocalDocument& document, const std::string& format) {
  try {
    return read_doc_text(document.path(), format);
  } catch (const std::exception& e) {
    log::line("ask", "text failed " + document.real.string() + " " + e.what());
    return {"", TextOutcome::failed};
  }
}

std::string note_for(const std::string& name, TextOutcome outcome) {
  if (outcome == TextOutcome::failed) return name + " was left out: it couldn't be read.";
  return name + " was left out: it holds no text that can be read.";
}

}  // namespace

bool is_texty(const std::string& format) {
  return std::find(kTexty.begin(), kTexty.end(), format) != kTexty.end();
}

Gathered gather(const std::string& question, const std::vector<std::string>& ids) {
  const std::vector<std::string> question_terms = terms(question);
  const bool attached = !ids.empty();
  scan();  // refreshes the document list when its cache is old
  std::vector<Candidate> candidates = attached ? attached_candidates(ids) : automatic_candidates();
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);

  Gathered out;
  std::vector<ReadDocument> read;
  for (auto& c : candidates) {
    // Scanned documents are opened only now, and checked on the open file, so that a file
    // moved out of its folder (or swapped for a link out) since the scan is never read.
    std::optional<LocalDocument> local;
    if (!c.path && c.id.rfind("loc_", 0) == 0) {
      local = open_local(c.id);
      if (!local) continue;
    }
    DocText text = local ? read_local_text(*local, c.format) : read_doc_text(*c.path, c.format);
    if (text.outcome != TextOutcome::read || text::is_blank(text.text)) {
      if (attached) out.notes.push_back(note_for(c.name, text.outcome));
      continue;
    }
    read.push_back({c.name, c.id, std::move(text.text)});
  }
  out.excerpts = pick_excerpts(read, question_terms, attached);
  return out;
}

}  // namespace vt::server::ask
