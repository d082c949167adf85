#pragma once

#include "ColloquayMac/Model/KeyedListModel.h"
#include "TovCore/Meeting/Timeline.h"

#include <QList>
#include <QString>

#include <optional>

namespace tov {

struct MeetingSnapshot;

// One row of a transcript list: a segment on the meeting's timeline with its speaker.
struct TranscriptRow {
  TimelineEntry entry;
  std::optional<QString> speakerLabel;  // as stored

  // The text last: a snapshot read anew has texts of its own, compared to the last character
  // when they are the same, and a speaker set on every row need not compare any.
  friend bool operator==(const TranscriptRow& a, const TranscriptRow& b) {
    return a.entry.startMs == b.entry.startMs && a.entry.endMs == b.entry.endMs &&
           a.entry.track == b.entry.track && a.speakerLabel == b.speakerLabel && a.entry.id == b.entry.id &&
           a.entry.text == b.entry.text;
  }
};

// The segments of one meeting's snapshot in timeline order, keyed by segment id. Each
// delivered snapshot is applied by id (KeyedListModel), so a re-delivery of a long meeting
// changes nothing, and a new segment is one inserted row: the view keeps its scrolling.
// Main thread.
class TranscriptModel : public KeyedListModel<TranscriptRow> {
public:
  enum Role {
    idRole = Qt::UserRole + 1,
    startMsRole,  // qint64
    trackRole,    // int of Track
    clockRole,    // the start as clock text
    speakerRole,  // the speaker's display text; null without a label
  };

  explicit TranscriptModel(QObject* parent = nullptr);

  // The segments' text (the corrected one), by start, microphone first, then id; none for
  // an absent snapshot.
  [[nodiscard]] static QList<TranscriptRow> rowsOf(const std::optional<MeetingSnapshot>& snapshot);
  void apply(const std::optional<MeetingSnapshot>& snapshot);
  // The rows' timeline entries, in row order.
  [[nodiscard]] QList<TimelineEntry> entries() const;
};

} // namespace tov
