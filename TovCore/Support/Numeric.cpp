#include "TovCore/Support/Numeric.h"

#include <cmath>
#include <limits>

namespace tov::numeric {

namespace {

// `whole` has no fractional part (or is not finite).
std::int64_t saturated(double whole) {
  if (std::isnan(whole))
    return 0;
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double limit = 9223372036854775808.0;
  if (whole >= limit)
    return std::numeric_limits<std::int64_t>::max();
  if (whole < -limit)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

} // namespace

std::int64_t truncatedInt64(double value) {
  return saturated(std::trunc(value));
}

std::int64_t roundedInt64(double value) {
  return saturated(std::round(value));
}

std::int64_t ceilingInt64(double value) {
  return saturated(std::ceil(value));
}

} // namespace tov::numeric
