#pragma once
// The vendor's public research library: its index, kept in memory and on disk for an hour and
// refreshed in the background, and local copies of its documents, fetched once. Every call
// here is safe from any thread; the console program shares the disk files from its own process.
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::server {

inline constexpr double kIndexTtlSeconds = 3600;

// The research index. A fresh one (under an hour old) is answered from memory; a stale one is
// answered at once while one background thread refreshes it; with none, or with `force`, it is
// fetched, falling back to the disk copy, the copy in memory, or the empty index.
Json research_index(bool force = false);

// The index entry of a document id, if any.
std::optional<Json> research_meta(const std::string& id);

struct ResearchFile {
  std::filesystem::path path;  // the local copy
  Json entry;                  // its index entry
};

// The local copy of a research document, downloaded the first time; nothing when the id is not
// in the index (or is no plain file name). Throws when the download fails.
std::optional<ResearchFile> research_file(const std::string& id);

// Starts the warm-up of the index on a background thread.
void start_research_warm_up();

// The empty index: {"ok": true, "docs": [], "targets": {}}.
Json empty_research_index();

// What is answered when the library could not be fetched and no copy is kept: the empty index
// with `offline` true, so that the page tells "unreachable" from a library that holds nothing.
Json unreachable_research_index();

}  // namespace vt::server
