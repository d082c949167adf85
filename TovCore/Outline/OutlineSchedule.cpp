/*
 * Decides from counts and instants alone whether an outline step runs now, waits or is skipped.
 * The thresholds and the minimum interval bind live mode only, while the retry hold binds every
 * mode. When both the interval and the hold lie ahead, the later instant is the one waited for.
 */
#include "TovCore/Outline/OutlineSchedule.h"

#include <algorithm>

namespace tov::OutlineSchedule {

OutlineDecision decide(const OutlineScheduleInput& input) {
  if (input.pendingSegments <= 0 || input.pendingChars <= 0)
    return OutlineDecision::skip();

  std::optional<QDateTime> candidate;
  if (input.mode == OutlineRunMode::live) {
    const std::int64_t threshold =
        input.hasOutline ? minimumCharsWithOutline : minimumCharsWithoutOutline;
    // Reaching either minimum is enough: a single segment of 130 characters passes without an
    // outline (120) but is skipped with one (200).
    if (input.pendingSegments < minimumSegments && input.pendingChars < threshold)
      return OutlineDecision::skip();
    if (input.lastSuccessAt) {
      const QDateTime earliest = input.lastSuccessAt->addSecs(minimumInterval.count());
      if (input.now < earliest)
        candidate = earliest;
    }
  }
  if (input.nextAllowedAt && input.now < *input.nextAllowedAt) {
    // On equal instants the hold is the one named.
    if (!candidate || *input.nextAllowedAt >= *candidate)
      candidate = *input.nextAllowedAt;
  }
  if (candidate)
    return OutlineDecision::wait(*candidate);
  return OutlineDecision::run();
}

double retryDelay(std::int64_t failures) {
  if (failures <= 0)
    return 0;
  // The cap keeps the shift at 4 or less for any count; five failures give 30 * 16 = 480, cut to
  // 300.
  const auto exponent = std::min<std::int64_t>(failures, 5) - 1;
  const double delay = static_cast<double>(retryBaseDelay.count()) * static_cast<double>(1 << exponent);
  return std::min(delay, static_cast<double>(retryMaxDelay.count()));
}

} // namespace tov::OutlineSchedule
