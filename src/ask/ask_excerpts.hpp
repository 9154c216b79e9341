#pragma once
// Choosing what a model reads for a question: the question's search terms, the documents'
// scores, and the best fixed-size pieces of the best documents, within one character budget.
// Pure functions: no file, no network, no shared state.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt::server::ask {

inline constexpr std::size_t kContextChars = 14000;  // excerpt characters in one prompt at most
inline constexpr std::size_t kChunkChars = 1500;     // length of the pieces a text is cut into
inline constexpr std::size_t kMaxDocuments = 6;      // documents in the excerpts at most
inline constexpr std::size_t kMaxPieces = 4;         // pieces of one document at most

// A document whose text has been read.
struct ReadDocument {
  std::string name;  // the display name
  std::string id;    // the document id
  std::string text;
};

struct Excerpt {
  std::string name;
  std::string id;
  std::string text;  // the pieces taken, joined by "\n...\n"
};

// The search terms of a question: after lower-casing, every run of two or more characters
// from a-z and 0-9 (any other character separates), stop words left out, repeats kept.
std::vector<std::string> terms(std::string_view question);

// Text lower-cased for matching against terms: ASCII letters, plus the few other characters
// whose lower case is an ASCII letter (KELVIN SIGN, capital I with dot above).
std::string lower_for_matching(std::string_view text);

// Non-overlapping occurrences of `term` in `text` ("tax" counts once in "taxes").
std::size_t count_occurrences(std::string_view text, std::string_view term);

// The excerpts, best first. Documents score by their terms' occurrences in the text plus five
// times those in the name (1 each without terms). With `attached` every document stays;
// otherwise those scoring 0 are dropped and, with terms, those under a third of the best score.
// From the first 6 documents the best pieces are taken (by their terms' occurrences, text
// order among equals), at most 4 a document, while the total stays within 14,000 characters.
std::vector<Excerpt> pick_excerpts(const std::vector<ReadDocument>& documents,
                                   const std::vector<std::string>& terms, bool attached);

}  // namespace vt::server::ask
