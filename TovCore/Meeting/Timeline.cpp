#include "TovCore/Meeting/Timeline.h"

#include "TovCore/Support/Text.h"

#include <algorithm>
#include <numeric>
#include <utility>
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
  const std::vector<qsizetype> positions = order(entries.size(), [&](qsizetype at) {
    const TimelineEntry& entry = entries.at(at);
    return Key{entry.startMs, entry.track, &entry.id};
  });
  QList<TimelineEntry> merged;
  merged.reserve(entries.size());
  for (const qsizetype index : positions)
    merged.append(std::move(entries[index]));
  return merged;
}

std::vector<qsizetype> Timeline::order(qsizetype count, const std::function<Key(qsizetype)>& keyAt) {
  // By start, then track, then the ids' composed forms.
  const auto compare = [](const Key& x, const Key& y, const QString& xID, const QString& yID) {
    if (x.startMs != y.startMs)
      return x.startMs < y.startMs ? -1 : 1;
    if (x.track != y.track)
      return trackRank(x.track) < trackRank(y.track) ? -1 : 1;
    return text::compareCodePoints(xID, yID);
  };
  const auto composed = [](const QString& id) { return id.normalized(QString::NormalizationForm_C); };
  std::vector<qsizetype> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  bool ordered = true;
  Key y = count > 0 ? keyAt(0) : Key{};
  for (qsizetype i = 1; i < count && ordered; ++i) {
    const Key x = std::exchange(y, keyAt(i));
    // Only entries that tie on start and track have their ids composed here.
    ordered = x.startMs != y.startMs || x.track != y.track
                  ? compare(x, y, *x.id, *y.id) < 0
                  : compare(x, y, composed(*x.id), composed(*y.id)) <= 0;
  }
  if (ordered)
    return order;

  // By start and track on plain keys first, which nearly all entries differ in, the position
  // breaking ties; only the entries that tie on both have their ids composed, and are put in
  // order among themselves.
  struct Placed {
    std::int64_t startMs;
    int track;
    qsizetype at;
  };
  std::vector<Placed> placed;
  placed.reserve(static_cast<size_t>(count));
  for (qsizetype i = 0; i < count; ++i) {
    const Key key = keyAt(i);
    placed.push_back({key.startMs, trackRank(key.track), i});
  }
  const auto before = [](const Placed& a, const Placed& b) {
    return a.startMs != b.startMs ? a.startMs < b.startMs : a.track < b.track;
  };
  const auto beforeOrFirst = [&before](const Placed& a, const Placed& b) {
    return before(a, b) || (!before(b, a) && a.at < b.at);
  };
  // The entries in order as they come, kept at the front, and those out of place: an entry
  // after a larger one goes out, or the larger one does when it alone stands in the way. A sort
  // of the few out of place and one merge then take a pass or two rather than a whole sort,
  // and no second list of every entry is made, whose fresh memory costs as much again.
  std::vector<Placed> outOfPlace;
  size_t kept = 0;
  for (const Placed& entry : placed) {
    if (kept == 0 || beforeOrFirst(placed[kept - 1], entry)) {
      placed[kept++] = entry;
    } else if (kept < 2 || beforeOrFirst(placed[kept - 2], entry)) {
      outOfPlace.push_back(placed[kept - 1]);
      placed[kept - 1] = entry;
    } else {
      outOfPlace.push_back(entry);
    }
  }
  // Entries the other way round (every start corrected backwards) come out nearly all out of
  // place, in reverse.
  std::reverse(outOfPlace.begin(), outOfPlace.end());
  if (!std::is_sorted(outOfPlace.begin(), outOfPlace.end(), beforeOrFirst))
    std::sort(outOfPlace.begin(), outOfPlace.end(), beforeOrFirst);
  // Merged from the back, into the places the entries out of place left.
  for (size_t to = placed.size(), out = outOfPlace.size(); out > 0;) {
    if (kept > 0 && beforeOrFirst(outOfPlace[out - 1], placed[kept - 1]))
      placed[--to] = placed[--kept];
    else
      placed[--to] = outOfPlace[--out];
  }
  for (auto first = placed.begin(); first != placed.end();) {
    const auto last = std::find_if(first + 1, placed.end(), [&](const Placed& p) { return before(*first, p); });
    if (last - first > 1) {
      std::vector<std::pair<QString, qsizetype>> ties;
      for (auto tie = first; tie != last; ++tie)
        ties.emplace_back(composed(*keyAt(tie->at).id), tie->at);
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
