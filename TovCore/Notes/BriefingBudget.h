#pragma once

#include "TovCore/Notes/LengthTier.h"

#include <cstdint>
#include <optional>

namespace tov {

// Output-token limits of the notes calls. Pure functions; exact integer arithmetic that
// saturates instead of overflowing.
namespace BriefingBudget {

// For a part or expansion call: the larger of 1.2 × the part's source characters and
// 1.5 × its target, at least 8192; a positive `ceiling` (the model's declared output limit)
// caps it, though never below 2048.
[[nodiscard]] std::int64_t partMaxTokens(std::int64_t chars, std::int64_t targetOutputChars,
                                         std::optional<std::int64_t> ceiling);

// For the consolidation call: the largest of the tier's minimum, half the transcript's
// characters and 16000 per hour of meeting; a positive `ceiling` below that wins.
[[nodiscard]] std::int64_t consolidationMaxTokens(LengthTier tier, std::int64_t transcriptChars,
                                                  std::int64_t durationMs,
                                                  std::optional<std::int64_t> ceiling);

} // namespace BriefingBudget

} // namespace tov
