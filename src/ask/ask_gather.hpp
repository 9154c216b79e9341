#pragma once
// Gathering a question's excerpts from the user's documents and the research library: the
// candidates, their text, and the excerpts picked from them. Reads files afresh for every
// question; keeps no state. Safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "ask/ask_excerpts.hpp"

namespace vt::server::ask {

inline constexpr std::size_t kMaxCandidates = 400;  // documents read for one question at most

struct Gathered {
  std::vector<Excerpt> excerpts;  // best first
  // One sentence for each chosen document that gave no text (an image, a damaged file, ...),
  // so that the answer can say why it was left out.
  std::vector<std::string> notes;
};

// The formats read when the user chose no documents.
bool is_texty(const std::string& format);

// The excerpts for a question. With ids, exactly those documents are candidates, in that order
// ("loc_" ids through the scan, others from the research library, downloaded when needed; ids
// that resolve to nothing are skipped). Without ids: every scanned document of a text format,
// then the research documents already copied to this computer.
Gathered gather(const std::string& question, const std::vector<std::string>& ids);

}  // namespace vt::server::ask
