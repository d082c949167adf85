/*
 * Computes the output-token limit of a notes call as the largest of several scaled sizes and a
 * fixed minimum, then applies the model's ceiling. Both limits scale through scaledCeiling(), and
 * the consolidation limit takes its minimum from tierMinimum(). Nothing is stored between calls.
 */
#include "TovCore/Notes/BriefingBudget.h"

#include <algorithm>
#include <limits>

namespace tov {

namespace {

// ceil(value × numerator / denominator) for positive factors, saturated to 64 bits.
std::int64_t scaledCeiling(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  // Splitting the value first keeps value × numerator from overflowing: 10,001 × 12/10 gives whole
  // 1000 and rest 1, so 12,000 + ceil(12/10) = 12,002.
  const std::int64_t whole = value / denominator;
  const std::int64_t rest = value % denominator;  // carries the sign of value
  std::int64_t scaled = 0;
  if (__builtin_mul_overflow(whole, numerator, &scaled))
    return value > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
  const std::int64_t part = rest * numerator;  // smaller than numerator × denominator
  // Division truncates toward zero, which already rounds a negative part up; only a positive
  // remainder needs the extra 1.
  const std::int64_t partCeiling = part / denominator + (part > 0 && part % denominator != 0);
  std::int64_t result = 0;
  if (__builtin_add_overflow(scaled, partCeiling, &result))
    return std::numeric_limits<std::int64_t>::max();
  return result;
}

std::int64_t tierMinimum(LengthTier tier) {
  switch (tier) {
  case LengthTier::shortMeeting:
    return 4096;
  case LengthTier::medium:
    return 8192;
  case LengthTier::longMeeting:
    return 16000;
  case LengthTier::ultra:
    return 48000;
  }
  return 4096;
}

} // namespace

std::int64_t BriefingBudget::partMaxTokens(std::int64_t chars, std::int64_t targetOutputChars,
                                           std::optional<std::int64_t> ceiling) {
  const std::int64_t base = std::max({scaledCeiling(chars, 12, 10),
                                      scaledCeiling(targetOutputChars, 3, 2), std::int64_t{8192}});
  if (ceiling && *ceiling > 0)
    return std::min(base, std::max(*ceiling, std::int64_t{2048}));
  return base;
}

std::int64_t BriefingBudget::consolidationMaxTokens(LengthTier tier, std::int64_t transcriptChars,
                                                    std::int64_t durationMs,
                                                    std::optional<std::int64_t> ceiling) {
  // durationMs / 3,600,000 × 16000 is durationMs / 225 exactly.
  const std::int64_t base = std::max({tierMinimum(tier), scaledCeiling(transcriptChars, 1, 2),
                                      scaledCeiling(durationMs, 1, 225)});
  // There is no lower bound here, unlike in partMaxTokens(): a ceiling of 1000 is returned as
  // 1000, where a part call would get 2048.
  if (ceiling && *ceiling > 0 && *ceiling < base)
    return *ceiling;
  return base;
}

} // namespace tov
