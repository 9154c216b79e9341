/*
 * Compiles a pattern once with PCRE2 and then searches, captures or replaces with it over whole
 * texts. The compiled code is shared by copies of a PagePattern and not changed after the
 * constructor. The two searching methods create match data of their own for each call, and
 * replace_all lets PCRE2 do so, which keeps concurrent calls apart.
 */
#include "track/page_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace vt::track {

// Owns the compiled code. pcre2_code_free accepts null, so a Code whose compile failed can still
// be destroyed when the constructor throws.
struct PagePattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

PCRE2_SPTR bytes(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

}  // namespace

PagePattern::PagePattern(std::string_view pattern) {
  const std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS | PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE at = 0;
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(bytes(pattern), pattern.size(), options, &error, &at, nullptr);
  if (!code->code) throw std::invalid_argument("a page pattern does not compile");
  pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);  // only faster; the interpreter serves too
  code_ = std::move(code);
}

std::vector<std::string> PagePattern::captures(std::string_view text, int group) const {
  std::vector<std::string> found;
  MatchData match(code_->code);
  std::size_t from = 0;
  while (from <= text.size()) {
    // A negative result is either no further match or an error such as a search limit. Both end
    // the loop, and the captures found so far are returned.
    if (pcre2_match(code_->code, bytes(text), text.size(), from, 0, match.data, nullptr) < 0) break;
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match.data);
    const std::uint32_t pairs = pcre2_get_ovector_count(match.data);
    const auto g = static_cast<std::uint32_t>(group);
    // A group number beyond the pattern's groups gives "" for each match, just like an unset
    // group, so the result has one entry per match.
    if (g < pairs && span[2 * g] != PCRE2_UNSET)
      found.emplace_back(text.substr(span[2 * g], span[2 * g + 1] - span[2 * g]));
    else
      found.emplace_back();
    // An empty match moves on by one byte so that the search always ends.
    from = span[1] > span[0] ? span[1] : span[0] + 1;
  }
  return found;
}

bool PagePattern::found_in(std::string_view text) const {
  MatchData match(code_->code);
  return pcre2_match(code_->code, bytes(text), text.size(), 0, 0, match.data, nullptr) >= 0;
}

std::string PagePattern::replace_all(std::string_view text, std::string_view replacement) const {
  // The first try has room for the text plus 64 bytes, so 100 bytes of text get 164. If the result
  // is longer, PCRE2 reports the length needed and a second try runs with a buffer of that size.
  std::string out(text.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE size = out.size();
    const int rc = pcre2_substitute(
        code_->code, bytes(text), text.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
        bytes(replacement), replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc >= 0) {
      out.resize(size);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return std::string(text);  // a search limit: left as it is
    out.assign(size + 1, '\0');  // `size` now tells the length needed
  }
  return std::string(text);
}

}  // namespace vt::track
