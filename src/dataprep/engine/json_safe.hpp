#pragma once
// Turning values read back from DuckDB into values every JSON writer accepts: the pieces that
// the result reader (duck) applies by logical type. Pure functions.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::dataprep {

// A double as JSON: NaN and both infinities become null, since JSON has no form for them.
Json safe_double(double value);

// A 128-bit whole number as JSON: a JSON number when it fits in 64 bits, else its decimal text
// (so no reader rounds it through a double).
Json safe_integer(__int128 value);
Json safe_unsigned(unsigned __int128 value);

// ISO 8601 pieces. Years outside 0..9999 keep their sign and digits.
std::string date_text(std::int64_t year, int month, int day);
// Fraction digits only when the fraction is not zero: 6 for microseconds, 9 for nanoseconds
// that are not whole microseconds.
std::string time_text(int hour, int minute, int second, std::int64_t nanos);
// "+HH:MM" (or "-HH:MM") for an offset east of UTC in seconds.
std::string offset_text(std::int64_t seconds);

// Text forms of values without a JSON form.
std::string interval_text(std::int32_t months, std::int32_t days, std::int64_t micros);
std::string uuid_text(std::uint64_t upper, std::uint64_t lower);  // the stored (sign-flipped) halves
std::string bit_text(std::string_view stored);                     // DuckDB's BIT storage
std::string bignum_text(std::string_view stored);                  // DuckDB's BIGNUM storage

}  // namespace vt::dataprep
