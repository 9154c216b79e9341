/*
 * Compiles a pattern once with PCRE2 and runs searches over byte strings with the result. The
 * constructor fills a Code, which copies of a TextPattern share through code_ and which frees the
 * compiled pattern when the last of them goes. The searches leave Code unchanged: match results go
 * into a MatchData local to the call or, in replace_all, into a block PCRE2 makes for itself.
 * match_offsets and captures step through a text in the same way, so their results line up by
 * index.
 */
#include "common/text_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>

namespace vt {

// Owns the compiled pattern. pcre2_code_free accepts null, so a Code whose compilation failed can
// still be destroyed.
struct TextPattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Working space for one call, sized from the pattern so that the offset vector has a pair for each
// group. Copying is deleted because two owners would free the same block.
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

}  // namespace

TextPattern::TextPattern(std::string_view pattern, bool ignore_case, bool dot_all) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (ignore_case) options |= PCRE2_CASELESS;
  if (dot_all) options |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE at = 0;
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             options, &error, &at, nullptr);
  if (!code->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument("pattern \"" + std::string(pattern) + "\" does not compile at " +
                                std::to_string(at) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);  // only faster; the interpreter serves too
  code_ = std::move(code);
}

std::vector<std::size_t> TextPattern::match_offsets(std::string_view text) const {
  std::vector<std::size_t> offsets;
  MatchData match(code_->code);
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t from = 0;
  while (from <= text.size()) {
    // The whole text goes in with a start offset, not a shortened view, so that lookbehind and \b
    // still see the bytes before `from`.
    const int found = pcre2_match(code_->code, subject, text.size(), from, 0, match.data, nullptr);
    if (found < 0) break;  // no more matches (or a limit was hit: no match either)
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match.data);
    offsets.push_back(span[0]);
    // An empty match moves on by one byte so that the search always ends.
    from = span[1] > span[0] ? span[1] : span[0] + 1;
  }
  return offsets;
}

std::optional<std::size_t> TextPattern::first_match(std::string_view text) const {
  MatchData match(code_->code);
  const int found = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                text.size(), 0, 0, match.data, nullptr);
  if (found < 0) return std::nullopt;
  return pcre2_get_ovector_pointer(match.data)[0];
}

std::vector<std::string> TextPattern::captures(std::string_view text, int group) const {
  std::vector<std::string> found;
  MatchData match(code_->code);
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // A negative group becomes a huge unsigned number, fails the count check below and yields "" for
  // each match, as does a group the pattern lacks.
  const auto g = static_cast<std::uint32_t>(group);
  std::size_t from = 0;
  while (from <= text.size()) {
    if (pcre2_match(code_->code, subject, text.size(), from, 0, match.data, nullptr) < 0) break;
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match.data);
    if (g < pcre2_get_ovector_count(match.data) && span[2 * g] != PCRE2_UNSET)
      found.emplace_back(text.substr(span[2 * g], span[2 * g + 1] - span[2 * g]));
    else
      found.emplace_back();
    from = span[1] > span[0] ? span[1] : span[0] + 1;
  }
  return found;
}

std::string TextPattern::replace_all(std::string_view text, std::string_view replacement) const {
  // The first try allows 64 bytes of growth, so a 10-byte text gets 74. If that is too small,
  // OVERFLOW_LENGTH makes PCRE2 work out the size needed for the second try.
  std::string out(text.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE size = out.size();
    const int rc = pcre2_substitute(
        code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
        reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc >= 0) {
      out.resize(size);
      return out;
    }
    // Any other error, a malformed replacement included, ends in the unchanged text.
    if (rc != PCRE2_ERROR_NOMEMORY) break;
    out.assign(size + 1, '\0');  // `size` now tells the length needed
  }
  return std::string(text);
}

}  // namespace vt
