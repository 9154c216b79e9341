/*
 * Term counts decide twice what the model reads: first which documents stay and in what order,
 * then which pieces of each are taken. Question and texts go through the same lower-casing, so
 * that plain byte searches can match them. pick_excerpts carries one running total across the
 * documents, so pieces taken from a better document leave less room for the later ones.
 */
#include "ask/ask_excerpts.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace vt::server::ask {
namespace {

// Entries must be lower case, as the words compared with them are.
constexpr std::array<std::string_view, 46> kStopWords = {
    "a",    "i",    "an",    "as",    "at",    "be",   "by",   "do",   "in",   "is",
    "it",   "me",   "my",    "of",    "on",    "or",   "to",   "we",   "and",  "are",
    "can",  "did",  "for",   "had",   "has",   "how",  "our",  "the",  "was",  "who",
    "why",  "you",  "does",  "from",  "have",  "that", "they", "this", "were", "what",
    "with", "your", "about", "their", "there", "which"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Works on bytes, so a non-ASCII letter ends a term: "café" gives "caf".
bool is_term_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Each distinct term with how often the question names it.
std::vector<std::pair<std::string, std::size_t>> weighted(const std::vector<std::string>& terms) {
  std::map<std::string, std::size_t> counts;
  for (const auto& t : terms) ++counts[t];
  return {counts.begin(), counts.end()};
}

std::size_t hits(std::string_view lowered,
                 const std::vector<std::pair<std::string, std::size_t>>& terms) {
  std::size_t sum = 0;
  for (const auto& [term, times] : terms) sum += times * count_occurrences(lowered, term);
  return sum;
}

struct Scored {
  const ReadDocument* document;
  std::size_t score;
};

// The pieces of one document in the order they are taken.
std::vector<std::string_view> ranked_pieces(
    std::string_view text, const std::vector<std::pair<std::string, std::size_t>>& terms) {
  std::vector<std::string_view> pieces = utf8::split_chars(text, kChunkChars);
  if (terms.empty()) return pieces;
  std::vector<std::pair<std::size_t, std::string_view>> scored;
  scored.reserve(pieces.size());
  // Each piece is searched alone, so a term cut in two by a piece boundary can add to the
  // document's score but to no piece's.
  for (auto piece : pieces) scored.emplace_back(hits(lower_for_matching(piece), terms), piece);
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < scored.size(); ++i) pieces[i] = scored[i].second;
  return pieces;
}

}  // namespace

std::string lower_for_matching(std::string_view text) {
  // ASCII letters first (a byte loop the compiler vectorises); the two non-ASCII characters
  // whose lower case is ASCII are rare, so they are looked for only when their lead byte is there.
  std::string out = text::ascii_lower(text);
  if (out.find('\xE2') == std::string::npos && out.find('\xC4') == std::string::npos) return out;
  std::string fixed;
  fixed.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\xE2' && out.compare(i, 3, "\xE2\x84\xAA") == 0) {  // KELVIN SIGN
      fixed += 'k';
      i += 2;
    } else if (out[i] == '\xC4' && out.compare(i, 2, "\xC4\xB0") == 0) {  // I WITH DOT ABOVE
      // The dot becomes a separate combining character, so two bytes grow to three; positions in
      // the result need not fit the original text.
      fixed += "i\xCC\x87";
      i += 1;
    } else {
      fixed += out[i];
    }
  }
  return fixed;
}

std::vector<std::string> terms(std::string_view question) {
  const std::string lowered = lower_for_matching(question);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < lowered.size()) {
    if (!is_term_char(lowered[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lowered.size() && is_term_char(lowered[end])) ++end;
    const std::string_view word(lowered.data() + i, end - i);
    if (word.size() >= 2 && !is_stop_word(word)) out.emplace_back(word);
    i = end;
  }
  return out;
}

std::size_t count_occurrences(std::string_view text, std::string_view term) {
  // An empty term would be found at the same place forever, since the search moves on by the
  // term's length.
  if (term.empty()) return 0;
  std::size_t n = 0;
  for (auto at = text.find(term); at != std::string_view::npos;
       at = text.find(term, at + term.size()))
    ++n;
  return n;
}

std::vector<Excerpt> pick_excerpts(const std::vector<ReadDocument>& documents,
                                   const std::vector<std::string>& question_terms, bool attached) {
  const auto terms = weighted(question_terms);
  std::vector<Scored> scored;
  scored.reserve(documents.size());
  for (const auto& doc : documents) {
    // Without terms every document keeps this 1, so the stable sort leaves them in the order
    // given.
    std::size_t score = 1;
    if (!terms.empty())
      score =
          hits(lower_for_matching(doc.text), terms) + 5 * hits(lower_for_matching(doc.name), terms);
    if (attached || score > 0) scored.push_back({&doc, score});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (!attached && !terms.empty() && !scored.empty()) {
    const std::size_t best = scored.front().score;
    // Multiplying avoids the rounding of a division: with a best score of 10, a 3 goes (9 is under
    // 10) and a 4 stays (12 is not).
    std::erase_if(scored, [best](const Scored& s) { return 3 * s.score < best; });
  }

  std::vector<Excerpt> excerpts;
  std::size_t total = 0;
  for (std::size_t d = 0; d < scored.size() && d < kMaxDocuments; ++d) {
    const ReadDocument& doc = *scored[d].document;
    std::string text;
    std::size_t taken = 0;
    for (auto piece : ranked_pieces(doc.text, terms)) {
      const std::size_t length = utf8::count_chars(piece);
      // This ends one document, not the whole choice: with 13,500 characters taken, a piece of
      // 1,500 does not fit, but a later document of 400 still does. Joining marks and source names
      // are not counted.
      if (total + length > kContextChars) break;
      if (taken > 0) text += "\n...\n";
      text.append(piece);
      total += length;
      if (++taken == kMaxPieces) break;
    }
    // A document whose first piece did not fit gives no excerpt, yet has used one of the six
    // places.
    if (taken > 0) excerpts.push_back({doc.name, doc.id, std::move(text)});
    if (total >= kContextChars) break;
  }
  return excerpts;
}

}  // namespace vt::server::ask
