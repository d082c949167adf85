/*
 * Formats millisecond offsets and time spans as clock text, dropping fractions of a second and
 * clamping negative input to zero.
 */
#include "TovCore/Meeting/ClockText.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace tov {

QString clockText(std::int64_t offsetMs) {
  const std::int64_t ms = std::max<std::int64_t>(offsetMs, 0);
  // 3725000 ms is 3725 s, which leaves 5 here and prints as 1:02:05.
  const auto seconds = static_cast<long long>((ms / 1000) % 60);
  // Even the largest 64-bit offset needs only 13 hour digits and six more characters, so nothing
  // is cut off.
  char buffer[32];
  const int length =
      ms < 3'600'000
          ? std::snprintf(buffer, sizeof buffer, "%02lld:%02lld",
                          static_cast<long long>(ms / 1000 / 60), seconds)
          : std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld",
                          static_cast<long long>(ms / 3'600'000),
                          static_cast<long long>((ms / 60'000) % 60), seconds);
  return QString::fromLatin1(buffer, length);
}

QString formatElapsed(const QDateTime& start, const QDateTime& now) {
  const auto seconds = std::max<long long>(start.msecsTo(now) / 1000, 0);
  return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                           seconds % 60);
}

} // namespace tov
