#pragma once
// The text rules of the item preview: the snippet shown for each item, the word count, the
// size estimate of a summary report request and the cleaning of titles into file names.
#include <cstddef>
#include <string>
#include <string_view>

namespace vt::track {

// The preview's opening words, past menus, images and sponsor lines: the trimmed non-empty
// lines without image and markup lines, from the first line of 80 or more characters that is
// no sponsor, subscription or cookie line (the first line when there is none), joined by single
// spaces and cut to `n` characters.
std::string snippet(std::string_view text, std::size_t n = 420);

// The number of white-space-separated words.
std::size_t word_count(std::string_view text);

// The estimated size in tokens of a summary report request over `chars` characters of text.
long long report_estimate(std::size_t chars);

// A title as a file name stem: every character other than a letter or digit of any script and
// "_ .,()&'-" becomes a space, white-space runs become one space, trimmed, cut to `n`
// characters; "Collected" when nothing is left.
std::string safe_name(std::string_view text, std::size_t n = 90);

}  // namespace vt::track
