/*
 * Checks round_half_even, which works on the stored binary value and sends exact ties to the even
 * digit, and median.
 */
#include "channel/report_numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vt::channel {
namespace {

TEST(ReportNumbers, RoundsHalfToEvenOnTheExactValue) {
  struct Case {
    double value;
    int decimals;
    double rounded;
  } cases[] = {
      {12.5, 0, 12.0},  {37.5, 0, 38.0}, {0.5, 0, 0.0},     {1.5, 0, 2.0},  {-2.5, 0, -2.0},
      {0.125, 2, 0.12}, {0.375, 2, 0.38}, {2.675, 2, 2.67},  // 2.675 is 2.67499... in binary
      {1.05, 1, 1.1},   {4.449, 1, 4.4}, {-0.04, 1, 0.0},    {7.0, 3, 7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " to " << c.decimals);
    EXPECT_EQ(round_half_even(c.value, c.decimals), c.rounded);
  }
  // -0.0 == 0.0 holds, so the table above cannot see a leftover minus sign; only signbit can.
  EXPECT_FALSE(std::signbit(round_half_even(-0.04, 1)));
  EXPECT_TRUE(std::isnan(round_half_even(NAN, 2)));
}

TEST(ReportNumbers, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
  // An empty list gives 0.0 rather than NaN.
  EXPECT_EQ(median({}), 0.0);
  EXPECT_EQ(median({5}), 5.0);
  EXPECT_EQ(median({9, 1, 5}), 5.0);
  // Sorted, the middle two are 2 and 3.
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
}

}  // namespace
}  // namespace vt::channel
