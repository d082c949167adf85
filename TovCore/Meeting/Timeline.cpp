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
  const std::vector<qsizetype> positions =
      order(entries.size(), [&](qsizetype at) -> const TimelineEntry& { return entries.at(at); });
  QList<TimelineEntry> merged;
  merged.reserve(entries.size());
  for (const qsizetype index : positions)
    merged.append(std::move(entries[index]));
  return merged;
}

std::vector<qsizetype> Timeline::order(qsizetype count,
                                       const std::function<const TimelineEntry&(qsizetype)>& entryAt) {
  // By start, then track, then the ids' composed forms.
  const auto compare = [](const TimelineEntry& x, const TimelineEntry& y, const QString& xID,
                          const QString& yID) {
    if (x.startMs != y.startMs)
      return x.startMs < y.startMs ? -1 : 1;
    if (x.track != y.track)
      return trackRank(x.track) < trackRank(y.track) ? -1 : 1;
    return text::compareCodePoints(xID, yID);
  };
  const auto composed = [](const TimelineEntry& entry) {
    return entry.id.normalized(QString::NormalizationForm_C);
  };
  std::vector<qsizetype> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  bool ordered = true;
  for (qsizetype i = 1; i < count && ordered; ++i) {
    const TimelineEntry& x = entryAt(i - 1);
    const TimelineEntry& y = entryAt(i);
    // Only entries that tie on start and track have their ids composed here.
    ordered = x.startMs != y.startMs || x.track != y.track
                  ? compare(x, y, x.id, y.id) < 0
                  : compare(x, y, composed(x), composed(y)) <= 0;
  }
  if (ordered)
    return order;

  // By start and track on plain keys first, which nearly all entries differ in; only the
  // entries that tie on both have their ids composed, and are put in order among themselves.
  struct Placed {
    std::int64_t startMs;
    int track;
    qsizetype at;
  };
  std::vector<Placed> placed;
  placed.reserve(static_cast<size_t>(count));
  for (qsizetype i = 0; i < count; ++i) {
    const TimelineEntry& entry = entryAt(i);
    placed.push_back({entry.startMs, trackRank(entry.track), i});
  }
  const auto before = [](const Placed& a, const Placed& b) {
    return a.startMs != b.startMs ? a.startMs < b.startMs : a.track < b.track;
  };
  std::stable_sort(placed.begin(), placed.end(), before);
  for (auto first = placed.begin(); first != placed.end();) {
    const auto last = std::find_if(first + 1, placed.end(), [&](const Placed& p) { return before(*first, p); });
    if (last - first > 1) {
      std::vector<std::pair<QString, qsizetype>> ties;
      for (auto tie = first; tie != last; ++tie)
        ties.emplace_back(composed(entryAt(tie->at)), tie->at);
      std::stable_sort(ties.begin(), ties.end(), [](const auto& a, const auto& b) {
        return text::compareCodePoints(a.first, b.first) < 0;
      });
      for (auto& [id, at] : ties)
        (first++)->at = at;
    }
    first = last;
  }
  for (size_t i = 0; i < placed.size(); ++i)
    order[i] = placed[i].at;
  return order;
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
