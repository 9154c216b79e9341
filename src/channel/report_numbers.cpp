#include "channel/report_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vt::channel {

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // printf rounds the exact binary value to the nearest decimal, ties to even, which is what
  // scaling by a power of ten and rounding cannot promise (2.675 is below 2.675 in binary).
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 17), value);
  double rounded = std::strtod(buffer, nullptr);
  return rounded == 0.0 ? 0.0 : rounded;  // no "-0"
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace vt::channel
