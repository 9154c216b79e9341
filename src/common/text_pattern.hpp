#pragma once
// A compiled Perl-style regular expression over UTF-8 text (the only PCRE2 user). Word
// boundaries and classes follow Unicode; ill-formed bytes in a text never match and never
// fail a search. A compiled pattern is safe to use from any thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

class TextPattern {
 public:
  // Throws std::invalid_argument naming the pattern when it does not compile. With `dot_all`,
  // "." matches line breaks too.
  explicit TextPattern(std::string_view pattern, bool ignore_case = false, bool dot_all = false);

  // Byte offsets of the non-overlapping matches, left to right.
  std::vector<std::size_t> match_offsets(std::string_view text) const;
  // The byte offset of the first match, if any.
  std::optional<std::size_t> first_match(std::string_view text) const;
  bool found_in(std::string_view text) const { return first_match(text).has_value(); }
  // Group `group` of every non-overlapping match, left to right ("" for a group that took no
  // part; group 0 is the whole match).
  std::vector<std::string> captures(std::string_view text, int group = 1) const;
  // Every match replaced by `replacement` ("$1" names group 1). The text stays as it is when
  // the search hits one of PCRE2's limits.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
};

}  // namespace vt
