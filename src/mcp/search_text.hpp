#pragma once
// Text matching for the search tool, Unicode-aware: lower-casing and word splits. Its white
// space is text::Space::unicode (text::trim, text::is_blank).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ask/ask_excerpts.hpp"

namespace vt::mcp {

// Counting a term in a text is the same for the search tool as for answers.
using server::ask::count_occurrences;

// UTF-8 text in lower case by Unicode's full case mapping ("Ä" to "ä", "ΣΑ" to "σα"); an
// ill-formed sequence becomes U+FFFD.
std::string lower_case(std::string_view text);

// The words of a text, split at runs of white space (text::Space::unicode).
std::vector<std::string> split_words(std::string_view text);

}  // namespace vt::mcp
