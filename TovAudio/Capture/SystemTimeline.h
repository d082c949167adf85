#pragma once

#include <cstdint>

namespace tov {

// The delivered extent of the system track, tied to the time since the capture started: a
// buffer that starts later than the end of what was delivered is preceded by silence, one
// that overlaps it is trimmed, and small jitter within a tolerance is ignored. A value, used
// on the combined capture's queue only.
struct SystemTimeline {
  struct Placement {
    std::int64_t padFrames = 0;
    std::int64_t trimFrames = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
  };

  // Tolerances in seconds; the capture passes 0.15 and 1.
  SystemTimeline(double sampleRateHz, double placeToleranceSeconds, double fillToleranceSeconds);

  // Frames of the track for `secondsSinceStart` (0 for a negative time).
  [[nodiscard]] std::int64_t targetFrames(double secondsSinceStart) const;
  // Where a buffer of `frames` starting at `secondsSinceStart` goes; moves `delivered` past it.
  [[nodiscard]] Placement place(std::int64_t frames, double secondsSinceStart);

  double sampleRate = 0;
  std::int64_t placeToleranceFrames = 0;
  std::int64_t fillToleranceFrames = 0;
  // Frames handed on since start, silence included.
  std::int64_t delivered = 0;
};

} // namespace tov
