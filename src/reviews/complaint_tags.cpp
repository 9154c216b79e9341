/*
 * Finds complaint and praise kinds in review texts with compiled patterns, and cuts a readable
 * quote around a match. Positions passed between the two steps count characters, not bytes:
 * find_kinds converts the byte offset of a match, and sentence_at decodes the text to code points
 * to use it. The pattern lists are compiled on first use and only read afterwards.
 */
#include "reviews/complaint_tags.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "common/text_pattern.hpp"
#include "common/utf8.hpp"
#include "reviews/reviews_tables.hpp"

namespace vt::reviews {
namespace {

// Patterns keep the order of the table, so an index into the result is also the index of the kind.
template <std::size_t N>
std::vector<TextPattern> compile(const std::array<Kind, N>& kinds, bool ignore_case) {
  std::vector<TextPattern> patterns;
  for (const Kind& k : kinds) patterns.emplace_back(k.pattern, ignore_case);
  return patterns;
}

// Compiled as case-sensitive because find_kinds lower-cases the text first; the patterns must
// therefore be written in lower case.
const std::vector<TextPattern>& complaint_patterns() {
  static const std::vector<TextPattern> patterns = compile(kComplaintKinds, false);
  return patterns;
}

// Ignores case, since has_praise passes the review on unchanged.
const std::vector<TextPattern>& praise_patterns() {
  static const std::vector<TextPattern> patterns = compile(kPraiseKinds, true);
  return patterns;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Decoded d = utf8::decode_at(text, at);
    out += static_cast<char32_t>(d.code_point);
    at += d.length;
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) utf8::append(out, c);
  return out;
}

bool is_space(char32_t c) { return text::is_space(c, text::Space::unicode); }

std::u32string trimmed(std::u32string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return std::u32string(s.substr(a, b - a));
}

bool is_stop(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
// A sentence mark followed by a space: ". ", "! " or "? ".
bool mark_at(const std::u32string& t, std::size_t i) {
  // A mark at the very end of the text does not count here, nor does the point in "3.5".
  return i + 1 < t.size() && is_stop(t[i]) && t[i + 1] == U' ';
}

// The following text up to and including its first mark that white space or the end follows.
std::u32string next_sentence(const std::u32string& rest) {
  for (std::size_t k = 0; k < rest.size(); ++k)
    if (is_stop(rest[k]) && (k + 1 == rest.size() || is_space(rest[k + 1])))
      return rest.substr(0, k + 1);
  return rest;
}

constexpr std::u32string_view kEllipsis = U"\u2026";

}  // namespace

std::vector<KindHit> find_kinds(std::string_view review) {
  // ASCII lower-casing keeps every byte where it was, so offsets hold for the original text.
  const std::string lower = text::ascii_lower(review);
  std::vector<KindHit> hits;
  const auto& patterns = complaint_patterns();
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const auto offsets = patterns[k].match_offsets(lower);
    if (offsets.empty()) continue;
    // The bytes before the first match are counted as characters: in "é rude" the match is at byte
    // 3 but character 2.
    hits.push_back({k, offsets.size(), utf8::count_chars(std::string_view(lower).substr(0, offsets[0]))});
  }
  return hits;
}

std::vector<std::string> tag(std::string_view review) {
  std::vector<std::string> names;
  for (const KindHit& hit : find_kinds(review)) names.emplace_back(kComplaintKinds[hit.kind].name);
  return names;
}

bool has_praise(std::size_t praise_kind, std::string_view review) {
  // at() throws std::out_of_range for an index past the praise table.
  return praise_patterns().at(praise_kind).found_in(review);
}

std::string sentence_at(std::string_view review, std::size_t position, std::size_t limit) {
  std::u32string t = code_points(review);
  // Line breaks are swapped one for one, so `position` stays right, and mark_at, which looks for a
  // plain space, also sees a sentence that ends at a line break.
  std::replace(t.begin(), t.end(), U'\n', U' ');
  std::replace(t.begin(), t.end(), U'\r', U' ');
  position = std::min(position, t.size());

  std::size_t start = 0;
  for (std::size_t i = position; i-- > 0;)
    if (mark_at(t, i)) {
      // Skips the mark and its space. In "Bad food. Rude staff. Never again." position 10 gives
      // start 10 and end 21, so "Rude staff." is taken.
      start = i + 2;
      break;
    }
  std::size_t end = t.size();
  for (std::size_t j = position; j < t.size(); ++j)
    if (mark_at(t, j)) {
      end = j + 1;
      break;
    }

  const std::u32string_view raw = std::u32string_view(t).substr(start, end - start);
  std::size_t lead = 0;
  while (lead < raw.size() && is_space(raw[lead])) ++lead;
  std::u32string s = trimmed(raw);
  // Moves the position into the trimmed sentence; one that fell in the leading white space becomes
  // 0.
  const std::size_t match_in_s = position > start + lead ? position - start - lead : 0;

  // With a limit of 200, a sentence under 160 characters takes the next one along.
  if (s.size() + 40 < limit && end < t.size()) {
    const std::u32string rest = trimmed(std::u32string_view(t).substr(end));
    if (!rest.empty()) {
      s.push_back(U' ');
      s += next_sentence(rest);
    }
  }
  if (s.size() <= limit) return to_utf8(s);

  // Puts the match near the middle: with limit 200 and the match at 150 the window starts at 50,
  // while a match at 100 or earlier starts it at 0.
  const std::size_t from = match_in_s > limit / 2 ? match_in_s - limit / 2 : 0;
  std::u32string window = s.substr(from, limit);
  if (from > 0) {
    // The window begins inside a word: that partial word goes.
    if (auto space = window.find(U' '); space != std::u32string::npos) window.erase(0, space + 1);
    std::u32string marked(kEllipsis);
    marked += window;
    window = std::move(marked);
  }
  // Tests the original window bounds, as `window` may already have lost its first word. The last
  // word goes because it may be cut; a window without a space is kept whole.
  if (from + limit < s.size()) {
    if (auto space = window.rfind(U' '); space != std::u32string::npos) window.erase(space);
    window += kEllipsis;
  }
  return to_utf8(window);
}

}  // namespace vt::reviews
