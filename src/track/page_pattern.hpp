#pragma once
// A compiled Perl-style regular expression over page text (UTF-8), for the pattern-based
// reading of pages, feeds and links: case-insensitive, "." across lines. Ill-formed bytes never
// match and never fail a search. Safe to use from any thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vt::track {

class PagePattern {
 public:
  // Throws std::invalid_argument when the pattern does not compile.
  explicit PagePattern(std::string_view pattern);

  // Group `group` of every non-overlapping match, left to right ("" for a group that took no
  // part).
  std::vector<std::string> captures(std::string_view text, int group = 1) const;
  bool found_in(std::string_view text) const;
  // Every match replaced by `replacement` ("$1" names group 1).
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
};

}  // namespace vt::track
