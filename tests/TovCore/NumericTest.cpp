/*
 * Runs one table of doubles through the truncating, rounding and ceiling conversions to int64 and
 * compares each result with its own column.
 */
#include "TovCore/Support/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tov::numeric;

// C++ leaves casting an out-of-range double undefined, so inputs such as 9.3e18 must end at the
// type's limit.
TEST(Numeric, ConversionsSaturateInsteadOfOverflowing) {
  constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
  constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double input;
    std::int64_t truncated, rounded, ceiling;
  };
  // Halves round away from zero: -0.5 rounds to -1 but truncates and ceils to 0. NaN gives 0.
  const Case cases[] = {
      {2.5, 2, 3, 3},
      {2.49, 2, 2, 3},
      {-0.5, 0, -1, 0},
      {-2.5, -2, -3, -2},
      {7.0, 7, 7, 7},
      {std::nan(""), 0, 0, 0},
      {infinity, maximum, maximum, maximum},
      {-infinity, minimum, minimum, minimum},
      {9.3e18, maximum, maximum, maximum},
      {9223372036854775807.0, maximum, maximum, maximum},  // rounds up to 2^63 as a double
      {-9223372036854775808.0, minimum, minimum, minimum},
      {-1e300, minimum, minimum, minimum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(truncatedInt64(c.input), c.truncated);
    EXPECT_EQ(roundedInt64(c.input), c.rounded);
    EXPECT_EQ(ceilingInt64(c.input), c.ceiling);
  }
}
