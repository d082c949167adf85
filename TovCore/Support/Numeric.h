#pragma once

#include <cstdint>

// Whole numbers from doubles without undefined behaviour. Durations and ratios come from
// outside (recorded pause lengths, model limits); a cast of NaN or of a value beyond the
// 64-bit range is undefined, so these saturate instead: NaN gives 0, +/-infinity and
// out-of-range values give the nearest representable bound.
namespace tov::numeric {

// `value` truncated toward zero.
[[nodiscard]] std::int64_t truncatedInt64(double value);
// Nearest whole number, halves away from zero (2.5 -> 3, -0.5 -> -1).
[[nodiscard]] std::int64_t roundedInt64(double value);
// Smallest whole number not below `value`.
[[nodiscard]] std::int64_t ceilingInt64(double value);

} // namespace tov::numeric
