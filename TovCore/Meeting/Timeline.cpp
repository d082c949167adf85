#include "TovCore/Meeting/Timeline.h"

#include "TovCore/Support/Text.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tov {

namespace {

int trackRank(Track track) {
  switch (track) {
  case Track::mic:
    return 0;
  case Track::system:
    return 1;
  }
  return 0;
}

} // namespace

QList<TimelineEntry> Timeline::merge(QList<TimelineEntry> entries) {
  // Composed once per entry rather than in every comparison.
  std::vector<QString> composedIds;
  composedIds.reserve(static_cast<size_t>(entries.size()));
  for (const TimelineEntry& entry : entries)
    composedIds.push_back(entry.id.normalized(QString::NormalizationForm_C));

  std::vector<qsizetype> order(static_cast<size_t>(entries.size()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
    const TimelineEntry& x = entries[a];
    const TimelineEntry& y = entries[b];
    if (x.startMs != y.startMs)
      return x.startMs < y.startMs;
    if (x.track != y.track)
      return trackRank(x.track) < trackRank(y.track);
    return text::compareCodePoints(composedIds[static_cast<size_t>(a)],
                                   composedIds[static_cast<size_t>(b)]) < 0;
  });

  QList<TimelineEntry> merged;
  merged.reserve(entries.size());
  for (const qsizetype index : order)
    merged.append(std::move(entries[index]));
  return merged;
}

std::optional<QString> Timeline::speakerLabel(Track forTrack, CaptureMode mode) {
  switch (mode) {
  case CaptureMode::micOnly:
    return std::nullopt;
  case CaptureMode::micAndSystem:
    switch (forTrack) {
    case Track::mic:
      return QStringLiteral("我");
    case Track::system:
      return QStringLiteral("对方");
    }
  }
  return std::nullopt;
}

} // namespace tov
