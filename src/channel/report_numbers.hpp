#pragma once
// Numbers as the video reports show them: rounding half to even on the value's exact binary
// form (so 12.5 gives 12, 0.125 to 2 decimals gives 0.12) and medians.
#include <vector>

namespace vt::channel {

// `value` rounded half to even to `decimals` places (0 for whole numbers). Non-finite values
// come back unchanged.
double round_half_even(double value, int decimals = 0);

// The middle value of `values`, or the mean of the two middle ones for an even count; 0 for
// none.
double median(std::vector<double> values);

}  // namespace vt::channel
