#pragma once

#include "TovCore/StoredText.h"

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

} // namespace tov
