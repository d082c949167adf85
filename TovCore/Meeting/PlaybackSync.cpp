/*
 * Finds the segment at a playback position by binary search over the start times.
 */
#include "TovCore/Meeting/PlaybackSync.h"

namespace tov {

std::optional<qsizetype> PlaybackSync::currentIndex(const QList<std::int64_t>& startTimes,
                                                    std::int64_t positionMs) {
  std::optional<qsizetype> candidate;
  qsizetype low = 0;
  qsizetype high = startTimes.size() - 1;
  while (low <= high) {
    const qsizetype middle = low + (high - low) / 2;
    if (positionMs < startTimes[middle]) {
      high = middle - 1;
    } else {
      // This start fits, but a later one may too: {0, 500, 500, 900} at 600 gives index 2.
      candidate = middle;
      low = middle + 1;
    }
  }
  return candidate;
}

} // namespace tov
