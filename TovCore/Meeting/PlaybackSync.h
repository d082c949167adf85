#pragma once

#include <QList>

#include <cstdint>
#include <optional>

namespace tov {

struct PlaybackSync {
  // The index of the last segment whose start is at or before `positionMs`; none before
  // the first. `startTimes` must ascend (not checked); of equal starts the last is found.
  [[nodiscard]] static std::optional<qsizetype> currentIndex(const QList<std::int64_t>& startTimes,
                                                             std::int64_t positionMs);
};

} // namespace tov
