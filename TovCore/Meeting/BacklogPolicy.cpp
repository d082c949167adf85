#include "TovCore/Meeting/BacklogPolicy.h"

namespace tov {

BacklogLevel BacklogPolicy::level(double pendingAudioSeconds) {
  // Written as positive comparisons so that NaN falls through to normal.
  if (pendingAudioSeconds >= criticalSeconds)
    return BacklogLevel::critical;
  if (pendingAudioSeconds >= warningSeconds)
    return BacklogLevel::warning;
  return BacklogLevel::normal;
}

} // namespace tov
