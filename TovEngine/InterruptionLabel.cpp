/*
 * Turns an interruption reason into display text; the manual pause takes its wording from
 * BriefingInterruption, the other reasons are localized here.
 */
#include "TovEngine/InterruptionLabel.h"

#include "TovCore/Notes/BriefingInterruption.h"
#include "TovCore/Support/Localized.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"

namespace tov {

QString interruptionLabel(InterruptionReason reason) {
  switch (reason) {
  case InterruptionReason::manualPause:
    return BriefingInterruption::manualPauseReason();
  case InterruptionReason::phoneCall:
    return localized("来电");
  case InterruptionReason::otherAudioApp:
    return localized("其它应用占用麦克风");
  case InterruptionReason::routeChange:
    return localized("耳机切换");
  case InterruptionReason::system:
    return localized("系统打断");
  case InterruptionReason::unknown:
    return localized("原因未知");
  }
  // Reached when the value matches no case above, as a cast integer can; it reads the same as
  // unknown.
  return localized("原因未知");
}

} // namespace tov
