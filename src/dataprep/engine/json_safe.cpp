/*
 * Converts raw database values to JSON values or to text without losing digits. Integers stay JSON
 * numbers while they fit 64 bits and become decimal text beyond that; dates, times, intervals,
 * UUIDs, bit strings and big numbers become text. The functions keep no state and can be called in
 * any order. Those taking stored bytes or words expect DuckDB's internal layout, not a printable
 * form.
 */
#include "dataprep/engine/json_safe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace vt::dataprep {

Json safe_double(double value) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

namespace {

// Digits come out lowest first and are reversed at the end. Zero needs its own case because the
// loop would give an empty text.
std::string unsigned_text(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

// 9223372036854775807 stays a number, while 9223372036854775808 becomes text. safe_unsigned still
// gives that second value as a number, since its limit is the unsigned 64-bit one.
Json safe_integer(__int128 value) {
  if (value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(value);
  }
  if (value < 0) {
    // The magnitude of the smallest value does not fit the signed type; go through unsigned.
    std::string text(1, '-');
    // For -2^127, adding 1 first gives a value whose negation, 2^127 - 1, fits the signed type.
    // The missing 1 is added back after the cast to unsigned.
    text += unsigned_text(static_cast<unsigned __int128>(-(value + 1)) + 1);
    return text;
  }
  return unsigned_text(static_cast<unsigned __int128>(value));
}

Json safe_unsigned(unsigned __int128 value) {
  if (value <= std::numeric_limits<std::uint64_t>::max()) return static_cast<std::uint64_t>(value);
  return unsigned_text(value);
}

std::string date_text(std::int64_t year, int month, int day) {
  char buffer[48];
  if (year >= 0 && year <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
  } else {
    // The width of 5 includes the sign, so year -44 is written "-0044" and year 10000 "+10000".
    // The sign marks years outside the plain four-digit form.
    std::snprintf(buffer, sizeof buffer, "%+05lld-%02d-%02d", static_cast<long long>(year), month, day);
  }
  return buffer;
}

std::string time_text(int hour, int minute, int second, std::int64_t nanos) {
  char buffer[40];
  // The fraction has no digits, six or nine, whichever is the shortest that is exact: 500000000
  // nanoseconds give ".500000" and 1 gives ".000000001". `nanos` must be the part below one
  // second.
  if (nanos == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hour, minute, second);
  } else if (nanos % 1000 == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%06lld", hour, minute, second,
                  static_cast<long long>(nanos / 1000));
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%09lld", hour, minute, second,
                  static_cast<long long>(nanos));
  }
  return buffer;
}

std::string offset_text(std::int64_t seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  // The division works on the magnitude, with the sign kept apart. Otherwise -1800 would lose its
  // minus in the hour 0; it gives "-00:30". Seconds appear only when needed, so 1172 gives
  // "+00:19:32".
  const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", sign, static_cast<long long>(magnitude / 3600),
                static_cast<long long>(magnitude / 60 % 60));
  std::string text = buffer;
  if (magnitude % 60 != 0) {
    std::snprintf(buffer, sizeof buffer, ":%02lld", static_cast<long long>(magnitude % 60));
    text += buffer;
  }
  return text;
}

std::string interval_text(std::int32_t months, std::int32_t days, std::int64_t micros) {
  std::string text;
  auto part = [&text](std::int64_t count, const char* unit) {
    if (count == 0) return;
    if (!text.empty()) text += ' ';
    text += std::to_string(count) + ' ' + unit + (count == 1 || count == -1 ? "" : "s");
  };
  // Division and remainder both round toward zero and so share the sign: 14 months give "1 year 2
  // months", -14 give "-1 year -2 months".
  part(months / 12, "year");
  part(months % 12, "month");
  part(days, "day");
  // An interval of zero still needs some text, so it is written "00:00:00". Hours are not carried
  // into days: 90000000000 microseconds give "25:00:00".
  if (micros != 0 || text.empty()) {
    if (!text.empty()) text += ' ';
    // Adding 1 before the negation keeps the smallest 64-bit value from overflowing.
    std::uint64_t magnitude = micros < 0 ? static_cast<std::uint64_t>(-(micros + 1)) + 1 : static_cast<std::uint64_t>(micros);
    if (micros < 0) text += '-';
    const std::uint64_t total_seconds = magnitude / 1000000;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(total_seconds / 3600),
                  static_cast<unsigned long long>(total_seconds / 60 % 60),
                  static_cast<unsigned long long>(total_seconds % 60));
    text += buffer;
    if (magnitude % 1000000 != 0) {
      std::snprintf(buffer, sizeof buffer, ".%06llu", static_cast<unsigned long long>(magnitude % 1000000));
      text += buffer;
    }
  }
  return text;
}

std::string uuid_text(std::uint64_t upper, std::uint64_t lower) {
  upper ^= std::uint64_t{1} << 63;  // DuckDB flips the top bit so that UUIDs sort as text does
  char buffer[40];
  // `upper` fills the first three groups and `lower` the last two. The padding widths keep leading
  // zeros, so the text has 36 characters for every input.
  std::snprintf(buffer, sizeof buffer, "%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(upper >> 32), static_cast<unsigned long long>((upper >> 16) & 0xFFFF),
                static_cast<unsigned long long>(upper & 0xFFFF), static_cast<unsigned long long>(lower >> 48),
                static_cast<unsigned long long>(lower & 0xFFFFFFFFFFFFULL));
  return buffer;
}

std::string bit_text(std::string_view stored) {
  // The first byte counts the unused high bits of the first data byte.
  if (stored.empty()) return "";
  const int padding = static_cast<unsigned char>(stored[0]);
  std::string text;
  for (std::size_t i = 1; i < stored.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stored[i]);
    for (int bit = 7; bit >= 0; --bit) {
      // Padding applies to the first data byte alone. With the stored bytes 3 and 5, the top three
      // bits of 00000101 are dropped and the text is "00101".
      if (i == 1 && 7 - bit < padding) continue;
      text.push_back(((byte >> bit) & 1) != 0 ? '1' : '0');
    }
  }
  return text;
}

std::string bignum_text(std::string_view stored) {
  // Three header bytes (top bit set for a positive number), then the magnitude in big-endian
  // bytes; a negative number stores every byte inverted.
  if (stored.size() < 3) return "";
  const bool negative = (static_cast<unsigned char>(stored[0]) & 0x80) == 0;
  std::vector<std::uint32_t> magnitude;  // big-endian bytes, reduced by repeated division
  for (std::size_t i = 3; i < stored.size(); ++i) {
    auto byte = static_cast<unsigned char>(stored[i]);
    // The operator ~ works on a widened int, so the cast cuts the result back to one byte.
    if (negative) byte = static_cast<unsigned char>(~byte);
    magnitude.push_back(byte);
  }
  std::string digits;
  auto is_zero = [&magnitude] {
    return std::all_of(magnitude.begin(), magnitude.end(), [](std::uint32_t b) { return b == 0; });
  };
  // Each pass divides the whole number by 10 and yields its lowest remaining digit. The bytes 1, 0
  // (256) become 0, 25 with remainder 6, then 0, 2 with remainder 5, then zero with remainder 2:
  // "652", reversed to "256". The remainder is at most 9, so a quotient is at most 2559 / 10 = 255
  // and stays within a byte.
  while (!magnitude.empty() && !is_zero()) {
    std::uint32_t remainder = 0;
    for (auto& byte : magnitude) {
      const std::uint32_t current = remainder * 256 + byte;
      byte = current / 10;
      remainder = current % 10;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  }
  if (digits.empty()) return "0";
  // Added last so that the reversal puts the minus in front. Zero has already returned, so it
  // carries no sign.
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace vt::dataprep
