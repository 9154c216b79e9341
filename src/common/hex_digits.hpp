#pragma once
// Reading hexadecimal digits, as escapes in JSON, URLs and spreadsheet files write them.
#include <string_view>

namespace vt::hex {

// The value of one hexadecimal digit (either case); -1 for any other character.
int digit_value(char c);

// The value of `digits` (at most 7) read as one hexadecimal number; -1 when `digits` is empty
// or holds anything but hexadecimal digits.
int value_of(std::string_view digits);

}  // namespace vt::hex
