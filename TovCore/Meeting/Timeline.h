#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tov {

// One transcript segment on the merged timeline of a meeting's tracks; `id` identifies it.
struct TimelineEntry {
  QString id;
  Track track = Track::mic;
  std::int64_t startMs = 0;  // from the meeting start
  std::int64_t endMs = 0;
  QString text;

  friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

struct Timeline {
  // Stable order by start, then microphone before system audio, then id by Unicode scalar
  // values of its composed form. End and text take no part.
  [[nodiscard]] static QList<TimelineEntry> merge(QList<TimelineEntry> entries);
  // What the order goes by, of an entry or of a record that holds one's parts.
  struct Key {
    std::int64_t startMs = 0;
    Track track = Track::mic;
    const QString* id = nullptr;  // lives as long as the record
  };
  // The positions of `count` entries, `keyAt(i)` the i-th's, in the order merge() puts them
  // in. Entries already in that order, as a meeting's snapshot reads them, are found so in
  // one pass, without sorting; entries of which a few are out of place (their starts
  // corrected) are put in order about as fast.
  [[nodiscard]] static std::vector<qsizetype> order(qsizetype count,
                                                    const std::function<Key(qsizetype)>& keyAt);

  // The speaker stored for segments of `forTrack`: "我" and "对方" when both tracks are
  // recorded, none in a microphone-only meeting.
  [[nodiscard]] static std::optional<QString> speakerLabel(Track forTrack, CaptureMode mode);
};

} // namespace tov
