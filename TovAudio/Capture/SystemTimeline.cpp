/*
 * Converts a buffer's start time into a frame position and compares it with the running count in
 * delivered, which place() both reads and advances, so buffers have to be placed in the order they
 * are handed on.
 */
#include "TovAudio/Capture/SystemTimeline.h"

#include <algorithm>
#include <cmath>

namespace tov {

SystemTimeline::SystemTimeline(double sampleRateHz, double placeToleranceSeconds,
                               double fillToleranceSeconds)
    : sampleRate(sampleRateHz),
      placeToleranceFrames(std::llround(placeToleranceSeconds * sampleRateHz)),
      fillToleranceFrames(std::llround(fillToleranceSeconds * sampleRateHz)) {}

std::int64_t SystemTimeline::targetFrames(double secondsSinceStart) const {
  return std::llround(std::max(0.0, secondsSinceStart) * sampleRate);
}

SystemTimeline::Placement SystemTimeline::place(std::int64_t frames, double secondsSinceStart) {
  const std::int64_t target = targetFrames(secondsSinceStart);
  const std::int64_t gap = target - delivered;
  Placement placement;
  // At 48000 Hz, 0.15 s is 7200 frames: a gap of 7200 is ignored, one of 7201 is padded in full.
  if (gap > placeToleranceFrames) {
    placement.padFrames = gap;
  } else {
    const std::int64_t overlap = delivered - target;
    if (overlap > placeToleranceFrames)
      placement.trimFrames = std::min(overlap, frames);
  }
  delivered += frames + placement.padFrames - placement.trimFrames;
  return placement;
}

} // namespace tov
