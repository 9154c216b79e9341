/*
 * Turns hexadecimal text into numbers, digit by digit, with -1 for bad input.
 */
#include "common/hex_digits.hpp"

namespace vt::hex {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int value_of(std::string_view digits) {
  // Seven digits reach at most 0xfffffff, which fits a 32-bit int. "1F" gives 1, then 1 * 16 + 15
  // = 31.
  if (digits.empty() || digits.size() > 7) return -1;
  int value = 0;
  for (char c : digits) {
    const int digit = digit_value(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace vt::hex
