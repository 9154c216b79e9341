#pragma once
// Tagging review texts with the complaint and praise kinds by their fixed patterns, and
// picking the sentence around a match for a quote. Safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt::reviews {

// One complaint kind found in a text: its place in the table, how many non-overlapping
// matches its pattern has, and the character index of the first one.
struct KindHit {
  std::size_t kind;
  std::size_t matches;
  std::size_t first_char;
};

// The complaint kinds whose pattern occurs in the lower-cased text, in table order.
std::vector<KindHit> find_kinds(std::string_view text);
// Their names.
std::vector<std::string> tag(std::string_view text);

// True when the praise kind's pattern occurs in the text, letter case ignored.
bool has_praise(std::size_t praise_kind, std::string_view text);

// The sentence of `text` around the character at `position`, with the next sentence added when
// it is short, cut to a window of about `limit` characters with "…" at each cut end.
std::string sentence_at(std::string_view text, std::size_t position, std::size_t limit = 200);

}  // namespace vt::reviews
