#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The middle and the spread of a few measurements of which some may lie far off (a late
// buffer, a second of a busy machine): a mean and a deviation would follow those.
namespace tov::robustSpread {

// The middle of `values` (not empty); reorders them.
inline double median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// How far `values` (not empty) scatter about their middle, on the scale of a standard
// deviation where they scatter normally: the median of their distances from the median.
inline double scatter(std::vector<double> values) {
  const double middle = median(values);
  for (double& value : values)
    value = std::abs(value - middle);
  return 1.4826 * median(values);
}

} // namespace tov::robustSpread
