#pragma once
// How the channel reports write numbers: fixed decimals, reals in their shortest form with a
// decimal point ("12.0", "0.33"), thousands separated by commas, whole numbers rounded half to
// even. Rounding to decimals and medians are in channel/report_numbers.hpp.
#include <string>

namespace vt::channel {

// A whole number rounded half to even.
long whole(double value);

// The value written with exactly `decimals` places ("%.1f").
std::string fixed(double value, int decimals);

// The shortest text that reads back as the same real, always with a point or an exponent:
// 12.0, 0.33, 1e-05.
std::string shortest_real(double value);

// A whole number with commas between the thousands: 1234567 gives 1,234,567.
std::string thousands(long long value);

}  // namespace vt::channel
