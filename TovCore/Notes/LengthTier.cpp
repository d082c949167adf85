/*
 * Sorts a meeting into a length class by duration, characters or segments. Tiers are tested from
 * longest to shortest, so one large measure is enough to lift the class.
 */
#include "TovCore/Notes/LengthTier.h"

#include <algorithm>

namespace tov {

LengthTier classifyLengthTier(std::int64_t durationMs, std::int64_t transcriptChars,
                              std::int64_t segmentCount) {
  // Hours compared as milliseconds, so 45 minutes is exactly 0.75 hours.
  constexpr std::int64_t hourMs = 3'600'000;
  const std::int64_t ms = std::max<std::int64_t>(durationMs, 0);
  if (ms >= 3 * hourMs || transcriptChars >= 90000 || segmentCount >= 36)
    return LengthTier::ultra;
  // Multiplying before dividing keeps the fraction in integer arithmetic: 3600000 * 3 / 2 is
  // 5400000.
  if (ms >= hourMs * 3 / 2 || transcriptChars >= 45000 || segmentCount >= 18)
    return LengthTier::longMeeting;
  if (ms >= hourMs * 3 / 4 || transcriptChars >= 22000 || segmentCount >= 9)
    return LengthTier::medium;
  return LengthTier::shortMeeting;
}

} // namespace tov
