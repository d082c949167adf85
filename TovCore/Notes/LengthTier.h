#pragma once

#include "TovCore/Support/StoredText.h"

#include <cstdint>

namespace tov {

// The length class of a meeting, which picks the notes' length strategy and budgets.
// "short" and "long" are keywords, so those two enumerators carry a longer name; the
// stored texts are the plain words.
enum class LengthTier { shortMeeting, medium, longMeeting, ultra };

template <>
struct StoredCases<LengthTier> {
  static constexpr std::array cases{StoredCase{LengthTier::shortMeeting, u"short"},
                                    StoredCase{LengthTier::medium, u"medium"},
                                    StoredCase{LengthTier::longMeeting, u"long"},
                                    StoredCase{LengthTier::ultra, u"ultra"}};
};

// ultra from 3 hours, 90000 characters or 36 segments; long from 1.5 hours, 45000
// characters or 18 segments; medium from 0.75 hours, 22000 characters or 9 segments; short
// below all of these. A negative duration reads as 0.
[[nodiscard]] LengthTier classifyLengthTier(std::int64_t durationMs, std::int64_t transcriptChars,
                                            std::int64_t segmentCount);

} // namespace tov
