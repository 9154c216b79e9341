#pragma once
// A compiled Perl-style regular expression over UTF-8 text (the only PCRE2 user). Word
// boundaries and classes follow Unicode; ill-formed bytes in a text never match and never
// fail a search. A compiled pattern is safe to use from any thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vt::reviews {

class TextPattern {
 public:
  // Throws std::invalid_argument naming the pattern when it does not compile.
  explicit TextPattern(std::string_view pattern, bool ignore_case = false);

  // Byte offsets of the non-overlapping matches, left to right.
  std::vector<std::size_t> match_offsets(std::string_view text) const;
  // The byte offset of the first match, if any.
  std::optional<std::size_t> first_match(std::string_view text) const;
  bool found_in(std::string_view text) const { return first_match(text).has_value(); }

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
};

}  // namespace vt::reviews
